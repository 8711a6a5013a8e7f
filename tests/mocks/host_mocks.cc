/*
 * Each interface call is first written to the CallLog, so even a refused call shows up there, and
 * then either changes the mock's public fields or answers from them. The plug-in scanner builds
 * its scan contexts on demand and keeps them, handing each caller a counted reference. Trackers
 * reach the code under test through the support library's provider callback, which adds a
 * reference per request. That callback is one process-wide setting, shared by the scope class and
 * the process tracker, so the last one to set it decides.
 */
#include "mocks/host_mocks.h"

#include "zema/support.h"

namespace zema::test {

MockHostContext::MockHostContext(CallLog& log, std::string name)
    : RecordingObject(log, std::move(name), {&IID_ObjectBase}) {}

uint8_t MockHostContext::IsCategoryBlocked(int32_t category) {
  Record("IsCategoryBlocked(" + std::to_string(category) + ")");
  return BlockedCategories.count(category) != 0 ? 1 : 0;
}

const ExemptionList* MockHostContext::GetExemptions() {
  Record("GetExemptions");
  // The list is a begin/end pair into the vector's own storage, refreshed on each call. Changing
  // Exemptions afterwards can leave an earlier answer pointing at freed memory; an empty vector
  // gives two equal pointers.
  List.First = Exemptions.data();
  List.End = Exemptions.data() + Exemptions.size();
  return &List;
}

Result MockHostContext::ReportDetection(int32_t kind, int32_t category, const char* label, const char* name) {
  Record("ReportDetection(" + std::to_string(kind) + "," + std::to_string(category) + "," + label + "," + name +
         ")");
  // Report copies both texts into strings, so the caller's buffers need not outlive the call.
  // Neither may be null.
  Reports.push_back({kind, category, label, name});
  return RESULT_OK;
}

MockScriptDocument::MockScriptDocument(CallLog& log, std::vector<uint8_t> bytes, std::string name)
    : RecordingObject(log, std::move(name), {&IID_ObjectBase}), Bytes(std::move(bytes)) {}

MockScriptDocument::MockScriptDocument(CallLog& log, const std::string& text, std::string name)
    : MockScriptDocument(log, std::vector<uint8_t>(text.begin(), text.end()), std::move(name)) {}

const uint8_t* MockScriptDocument::GetBuffer() {
  Record("GetBuffer");
  // The pointer holds only until ReplaceRange changes Bytes, which can move the storage.
  return Bytes.data();
}

Result MockScriptDocument::SetPosition(int32_t offset) {
  Record("SetPosition(" + std::to_string(offset) + ")");
  return RESULT_OK;
}

Result MockScriptDocument::ReplaceRange(int32_t start, int32_t count, const uint8_t* bytes, int32_t newCount) {
  // A negative newCount is logged as no bytes, since the cast would turn it into a huge length.
  Record("ReplaceRange(" + std::to_string(start) + "," + std::to_string(count) + "," +
         HexBytes(bytes, newCount > 0 ? static_cast<size_t>(newCount) : 0) + ")");
  // The sign checks come first because a negative value cast to size_t becomes huge. Adding as
  // size_t avoids int32_t overflow. With 12 bytes, start 10 and count 2 fit (12 <= 12), while
  // count 3 gives 13 and is refused.
  const bool inside = start >= 0 && count >= 0 && newCount >= 0 &&
                      static_cast<size_t>(start) + static_cast<size_t>(count) <= Bytes.size();
  EXPECT_TRUE(inside) << "ReplaceRange outside the document";
  if (!inside) return RESULT_INVALID_ARG;
  // The erase invalidates iterators, so the insert computes its position afresh. Replacing 3 bytes
  // at 1 of "abcdef" with "XY" gives "aXYef". The new bytes must not lie inside Bytes itself.
  Bytes.erase(Bytes.begin() + start, Bytes.begin() + start + count);
  Bytes.insert(Bytes.begin() + start, bytes, bytes + newCount);
  return RESULT_OK;
}

MockScanContext::MockScanContext(CallLog& log, std::string name, Script script)
    : RecordingObject(log, std::move(name), {&IID_ObjectBase}), Plan(std::move(script)) {}

Result MockScanContext::BeginScan(HostContext* host, int32_t parameter) {
  Record("BeginScan(" + std::to_string(parameter) + ")");
  // Only the bare pointer is kept, without AddRef, so the host's count and log stay as they were.
  BegunWith = host;
  return RESULT_OK;
}

int32_t MockScanContext::ScanLiteral(const uint8_t* bytes, int32_t count) {
  const size_t length = count > 0 ? static_cast<size_t>(count) : 0;
  Record("ScanLiteral(" + HexBytes(bytes, length) + ")");
  Literals.emplace_back(reinterpret_cast<const char*>(bytes), length);
  // The literal is already stored, so size() - 1 is its number from 0: the first call looks up key
  // 0.
  const auto answer = Plan.ScanAnswers.find(Literals.size() - 1);
  return answer != Plan.ScanAnswers.end() ? answer->second : 0;
}

uint8_t MockScanContext::GetDetection(int32_t* category, const char** name) {
  Record("GetDetection");
  // Without a detection both out locations stay untouched; otherwise the name points into Plan and
  // lives no longer than this context.
  if (!Plan.Found) return 0;
  *category = Plan.Found->Category;
  *name = Plan.Found->Name.c_str();
  return 1;
}

MockScannerPlugin::MockScannerPlugin(CallLog& log, std::string name)
    : RecordingObject(log, std::move(name), {&IID_ObjectBase, &IID_ScriptScanner}), Log(log) {}

void MockScannerPlugin::SetAnswersScanner(bool answers) {
  if (answers) {
    SetAnswers({&IID_ObjectBase, &IID_ScriptScanner});
  } else {
    SetAnswers({&IID_ObjectBase});
  }
}

Result MockScannerPlugin::OnAttach() {
  Record("OnAttach");
  return RESULT_OK;
}

Result MockScannerPlugin::OnDetach() {
  Record("OnDetach");
  return RESULT_OK;
}

Result MockScannerPlugin::CreateScanContext(ScanContext** out) {
  Record("CreateScanContext");
  if (Failed(CreateResult)) return CreateResult;
  // The name is built before the push, so the first context gets ".ctx1". ContextScript is copied,
  // so later edits reach only later contexts.
  Contexts.push_back(std::make_unique<MockScanContext>(
      Log, Name() + ".ctx" + std::to_string(Contexts.size() + 1), ContextScript));
  // The plug-in owns the context for inspection; the caller gets a reference of its own.
  MockScanContext* context = Contexts.back().get();
  // Raises the count from 1 to 2, so the caller's final Release leaves the owner's reference and
  // passes the mock's checks.
  context->HandOutReference();
  *out = context;
  return RESULT_OK;
}

MockModuleTracker::MockModuleTracker(CallLog& log, std::string name)
    : RecordingObject(log, std::move(name), {&IID_ObjectBase}) {}

Result MockModuleTracker::UnregisterModule(ZemaModuleHandle module) {
  Record("UnregisterModule");
  Unregistered.push_back(module);
  if (OnUnregister) OnUnregister();
  return RESULT_OK;
}

Result MockModuleTracker::RegisterModule(ZemaModuleHandle module) {
  Record("RegisterModule");
  Registered.push_back(module);
  return RESULT_OK;
}

TrackerProviderScope::TrackerProviderScope(MockModuleTracker* tracker) : Tracker(tracker) {
  zema_support_set_tracker_provider(&TrackerProviderScope::Provide, this);
}

// Clears the provider instead of restoring an earlier one.
TrackerProviderScope::~TrackerProviderScope() { zema_support_set_tracker_provider(nullptr, nullptr); }

void* TrackerProviderScope::Provide(void* self) {
  auto* scope = static_cast<TrackerProviderScope*>(self);
  ++scope->RequestCount;
  if (scope->Tracker == nullptr) return nullptr;
  scope->Tracker->AddRef();
  // The receiver turns the void* back into a ModuleTracker*, so the pointer must be converted to
  // that base before its type is lost.
  return static_cast<ModuleTracker*>(scope->Tracker);
}

MockModuleTracker& ProcessTracker() {
  // Never destroyed: the module's teardown releases the singleton after every static of the test has
  // gone, so the tracker and its log must outlive them.
  static CallLog* const ownLog = new CallLog;
  // The initializer runs once, on the first call, so later calls return the same tracker without
  // installing the provider again.
  static MockModuleTracker* const tracker = [] {
    auto* made = new MockModuleTracker(*ownLog);
    made->CheckReleasedOnDestroy = false;
    zema_support_set_tracker_provider(
        [](void* user) -> void* {
          auto* given = static_cast<MockModuleTracker*>(user);
          given->AddRef();
          return static_cast<ModuleTracker*>(given);
        },
        made);
    return made;
  }();
  return *tracker;
}

}  // namespace zema::test

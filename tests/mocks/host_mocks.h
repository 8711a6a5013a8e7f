// Recording, scriptable mocks of the objects a host supplies: HostContext, ScriptDocument,
// ScannerPlugin (with the ScanContexts it makes) and ModuleTracker. Every call goes to one CallLog in
// order; the fields below script the answers.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mocks/call_log.h"
#include "mocks/recording_object.h"
#include "zema/host_interfaces.h"

namespace zema::test {

class MockHostContext final : public RecordingObject<HostContext> {
 public:
  struct Report {
    int32_t Kind;
    int32_t Category;
    std::string Label;
    std::string Name;
  };

  MockHostContext(CallLog& log, std::string name = "host");

  uint8_t ZEMA_CALL IsCategoryBlocked(int32_t category) override;     // "host.IsCategoryBlocked(100)"
  const ExemptionList* ZEMA_CALL GetExemptions() override;            // "host.GetExemptions"
  Result ZEMA_CALL ReportDetection(int32_t kind, int32_t category,    // "host.ReportDetection(1,100,(Script),)"
                                   const char* label, const char* name) override;

  std::set<int32_t> BlockedCategories;     // IsCategoryBlocked answers 1 for these
  std::vector<ExemptionRecord> Exemptions;  // what GetExemptions lists
  std::vector<Report> Reports;

 private:
  ExemptionList List{};
};

class MockScriptDocument final : public RecordingObject<ScriptDocument> {
 public:
  MockScriptDocument(CallLog& log, std::vector<uint8_t> bytes, std::string name = "doc");
  MockScriptDocument(CallLog& log, const std::string& text, std::string name = "doc");

  const uint8_t* ZEMA_CALL GetBuffer() override;            // "doc.GetBuffer"
  Result ZEMA_CALL SetPosition(int32_t offset) override;     // "doc.SetPosition(12)"
  // "doc.ReplaceRange(0,12,20)": start, count, new bytes in hex. Applies the change to Bytes; a range
  // outside the document fails the test and changes nothing.
  Result ZEMA_CALL ReplaceRange(int32_t start, int32_t count, const uint8_t* bytes, int32_t newCount) override;

  std::vector<uint8_t> Bytes;
};

class MockScanContext final : public RecordingObject<ScanContext> {
 public:
  struct Detection {
    int32_t Category;
    std::string Name;
  };
  struct Script {
    std::map<size_t, int32_t> ScanAnswers;  // literal number (from 0) -> ScanLiteral's answer; else 0
    std::optional<Detection> Found;          // GetDetection answers 1 with it when set
  };

  MockScanContext(CallLog& log, std::string name, Script script);

  Result ZEMA_CALL BeginScan(HostContext* host, int32_t parameter) override;  // "….BeginScan(1)"
  int32_t ZEMA_CALL ScanLiteral(const uint8_t* bytes, int32_t count) override;  // "….ScanLiteral(616263)"
  uint8_t ZEMA_CALL GetDetection(int32_t* category, const char** name) override;  // "….GetDetection"

  HostContext* BegunWith = nullptr;
  std::vector<std::string> Literals;  // the bytes of every literal received, exactly as given

 private:
  Script Plan;
};

class MockScannerPlugin final : public RecordingObject<ScannerPlugin> {
 public:
  MockScannerPlugin(CallLog& log, std::string name);

  Result ZEMA_CALL OnAttach() override;  // "scan.OnAttach"
  Result ZEMA_CALL OnDetach() override;  // "scan.OnDetach"
  // "scan.CreateScanContext". On success a new MockScanContext "scan.ctx<N>" (N from 1) with one
  // reference for the caller, scripted by ContextScript; on CreateResult's failure *out stays null.
  Result ZEMA_CALL CreateScanContext(ScanContext** out) override;

  // Whether QueryInterface answers IID_ScriptScanner (it always answers IID_ObjectBase).
  void SetAnswersScanner(bool answers);

  Result CreateResult = RESULT_OK;
  MockScanContext::Script ContextScript;
  std::vector<std::unique_ptr<MockScanContext>> Contexts;  // every context made, in order

 private:
  CallLog& Log;
};

class MockModuleTracker final : public RecordingObject<ModuleTracker> {
 public:
  MockModuleTracker(CallLog& log, std::string name = "tracker");

  Result ZEMA_CALL UnregisterModule(ZemaModuleHandle module) override;  // "tracker.UnregisterModule"
  Result ZEMA_CALL RegisterModule(ZemaModuleHandle module) override;    // "tracker.RegisterModule"

  std::vector<ZemaModuleHandle> Registered;    // handles, in call order
  std::vector<ZemaModuleHandle> Unregistered;
  std::function<void()> OnUnregister;          // runs inside UnregisterModule, after it is recorded
};

// Makes the support library hand out a given tracker (one reference per request), or null, for as long
// as the scope lives; the built-in tracker afterwards. Counts the requests.
class TrackerProviderScope {
 public:
  explicit TrackerProviderScope(MockModuleTracker* tracker);
  TrackerProviderScope(const TrackerProviderScope&) = delete;
  TrackerProviderScope& operator=(const TrackerProviderScope&) = delete;
  ~TrackerProviderScope();

  void Give(MockModuleTracker* tracker) { Tracker = tracker; }
  [[nodiscard]] int Requests() const { return RequestCount; }

 private:
  static void* Provide(void* self);
  MockModuleTracker* Tracker;
  int RequestCount = 0;
};

// A tracker for tests that link the plug-in's code into the test program: the module keeps the first
// tracker it gets for the rest of the process, so this one lives as long as the process and is made the
// provider's answer on first use. Its calls go to its own log until a test points it elsewhere.
[[nodiscard]] MockModuleTracker& ProcessTracker();

}  // namespace zema::test

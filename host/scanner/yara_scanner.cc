#include "scanner/yara_scanner.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "scanner/host_objects.h"
#include "scanner/js_escapes.h"
#include "scanner/scan_failure.h"
#include "scanner/scanned_literals.h"

namespace zema::host {

class YaraScanContext final : public zema::ScanContext {
 public:
  YaraScanContext(YaraScannerPlugin& plugin, std::unique_ptr<RuleMatcher> matcher)
      : Plugin_(plugin), Matcher_(std::move(matcher)) {
    ++Plugin_.LiveContexts_;
  }
  // Released inside the Process call that scanned the block, on its thread. A block with a match is
  // found whatever else failed; one without is clean only if every scan of it ran.
  ~YaraScanContext() {
    if (!Match_ && Matcher_->Failure()) ReportScanFailure(*Matcher_->Failure());
    Plugin_.KeepMatcher(std::move(Matcher_));
    --Plugin_.LiveContexts_;
  }
  YaraScanContext(const YaraScanContext&) = delete;
  YaraScanContext& operator=(const YaraScanContext&) = delete;

  zema::Result ZEMA_CALL QueryInterface(const zema::Guid* id, void** out) override {
    return AnswerQuery(this, id, out);
  }
  int32_t ZEMA_CALL AddRef() override { return ++Refs_; }
  int32_t ZEMA_CALL Release() override {
    int32_t left = --Refs_;
    if (left == 0) delete this;
    return left;
  }
  zema::Result ZEMA_CALL BeginScan(zema::HostContext*, int32_t) override { return zema::RESULT_OK; }

  // Each literal is matched raw and, when it holds escapes, decoded, unless it is known clean (both
  // views scanned to the end before with nothing found); what it stands for is kept for the joined
  // view.
  int32_t ZEMA_CALL ScanLiteral(const uint8_t* bytes, int32_t count) override {
    if (Match_) return zema::SCAN_STOP;
    if (count <= 0 || !bytes) return 0;
    std::string_view raw(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
    ScannedLiterals& clean = Plugin_.RememberAcrossBlocks_ ? Matcher_->Clean() : Clean_;
    const bool known = clean.Find(raw);
    const bool joining = Plugin_.Rules_.JoiningRules() > 0 && Joined_.size() < kMaxJoined;
    if (known && !joining) return 0;
    if (!known) Match(raw, "", false);
    bool decoded = DecodeEscapes(raw, Decoded_);
    if (!known && !Match_ && decoded && Decoded_ != raw) Match(Decoded_, ":decoded", false);
    if (!known && !Match_ && !Matcher_->Failure()) clean.Note(raw);
    if (joining) Joined_.append(decoded ? Decoded_ : raw);
    return Match_ ? zema::SCAN_STOP : 0;
  }

  // Asked once, after the last literal: the joined view comes last, as it needs every literal.
  uint8_t ZEMA_CALL GetDetection(int32_t* category, const char** name) override {
    if (!Match_ && !Joined_.empty()) {
      Match(Joined_, ":joined", true);
      Joined_.clear();
    }
    if (!Match_ || !category || !name) return 0;
    *category = Match_->Category;
    *name = Match_->Name.c_str();
    return 1;
  }

 private:
  // The literals of a block are under the plug-in's size limit; this only bounds what a host that
  // feeds more could make the context keep.
  static constexpr size_t kMaxJoined = size_t{1} << 20;

  // The detection's name says which view matched: RULE (raw), RULE:decoded, RULE:joined.
  void Match(std::string_view text, const char* view, bool joiningRulesOnly) {
    Match_ = Matcher_->Scan(reinterpret_cast<const uint8_t*>(text.data()), text.size(), joiningRulesOnly);
    if (Match_) Match_->Name += view;
  }

  YaraScannerPlugin& Plugin_;
  std::unique_ptr<RuleMatcher> Matcher_;
  std::atomic<int32_t> Refs_{0};
  std::optional<RuleMatch> Match_;
  ScannedLiterals Clean_;  // this block's, when the plug-in does not remember across blocks
  std::string Decoded_;
  std::string Joined_;  // the block's literals so far, decoded, in order
};

zema::Result YaraScannerPlugin::QueryInterface(const zema::Guid* id, void** out) {
  return AnswerQuery(this, id, out, &zema::IID_ScriptScanner);
}

zema::Result YaraScannerPlugin::OnAttach() { return zema::RESULT_OK; }

zema::Result YaraScannerPlugin::OnDetach() { return zema::RESULT_OK; }

namespace {

// The slot a thread looks in first, and a few after it: another thread's matcher is as good.
constexpr size_t kSlotsTried = 4;

size_t HomeSlot() {
  static std::atomic<size_t> next{0};
  thread_local const size_t home = next++;
  return home;
}

}  // namespace

YaraScannerPlugin::~YaraScannerPlugin() {
  for (SpareSlot& slot : Spare_) delete slot.Matcher.exchange(nullptr);
}

std::unique_ptr<RuleMatcher> YaraScannerPlugin::TakeMatcher(int& error) {
  const size_t home = HomeSlot();
  for (size_t i = 0; i < kSlotsTried; ++i) {
    if (RuleMatcher* spare = Spare_[(home + i) % kSpareSlots].Matcher.exchange(nullptr, std::memory_order_acquire))
      return std::unique_ptr<RuleMatcher>(spare);
  }
  return RuleMatcher::Create(Rules_, error);
}

void YaraScannerPlugin::KeepMatcher(std::unique_ptr<RuleMatcher> matcher) {
  if (matcher->Failure()) return;  // the engine's state after an error is not trusted for the next block
  const size_t home = HomeSlot();
  for (size_t i = 0; i < kSlotsTried; ++i) {
    RuleMatcher* empty = nullptr;
    if (Spare_[(home + i) % kSpareSlots].Matcher.compare_exchange_strong(empty, matcher.get(), std::memory_order_release,
                                                                         std::memory_order_relaxed)) {
      (void)matcher.release();
      return;
    }
  }
}  // every slot tried is taken: this one goes

zema::Result YaraScannerPlugin::CreateScanContext(zema::ScanContext** out) {
  if (!out) return zema::RESULT_INVALID_ARG;
  *out = nullptr;
  int error = 0;
  std::unique_ptr<RuleMatcher> matcher = TakeMatcher(error);
  if (!matcher) {
    ReportScanFailure("the rule engine gave no scanner (YARA error " + std::to_string(error) + ")");
    return zema::RESULT_OUT_OF_MEMORY;
  }
  auto* context = new YaraScanContext(*this, std::move(matcher));
  context->AddRef();
  *out = context;
  return zema::RESULT_OK;
}

}  // namespace zema::host

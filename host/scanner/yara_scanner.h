// The scanner plug-in zema-scan attaches to the processor: each ScanContext it creates scans the
// literals of one script block with the run's YARA rules, keeps the first rule that matched and asks
// for no further literals once one did. It sees three views of the literals: each raw; each with its
// JavaScript escapes decoded, when it holds any; and, for the rules that ask for it (RuleSet), all of
// the block's decoded literals joined in order. The plug-in cannot see the operators between
// literals, so joining for every rule would match across unrelated strings. A detection names its
// view after the rule: RULE for raw, RULE:decoded, RULE:joined. A block the engine could not scan
// whole is reported to the scanning thread's ScanFailureWatch, with the engine's error. The plug-in
// object belongs to the host (a count of 0 does not delete it); each context deletes itself at its
// last Release. Contexts may be created from any thread. The engine's scanners of finished blocks
// are kept for the next ones (making one is much of a small block's cost); one whose scan failed is
// dropped.
#pragma once

#include <zema/zema.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "scanner/rule_set.h"

namespace zema::host {

class YaraScannerPlugin final : public zema::ScannerPlugin {
 public:
  // rememberAcrossBlocks: a literal found clean stays known to the thread's matcher for later blocks
  // and documents (zema-scan: one user's files, many of them alike). Otherwise each block has its own,
  // so that how long one document's scan takes tells nothing of another's literals.
  explicit YaraScannerPlugin(const RuleSet& rules, bool rememberAcrossBlocks = false)
      : Rules_(rules), RememberAcrossBlocks_(rememberAcrossBlocks) {}
  ~YaraScannerPlugin();
  YaraScannerPlugin(const YaraScannerPlugin&) = delete;
  YaraScannerPlugin& operator=(const YaraScannerPlugin&) = delete;

  zema::Result ZEMA_CALL QueryInterface(const zema::Guid* id, void** out) override;
  int32_t ZEMA_CALL AddRef() override { return ++Refs_; }
  int32_t ZEMA_CALL Release() override { return --Refs_; }
  zema::Result ZEMA_CALL OnAttach() override;
  zema::Result ZEMA_CALL OnDetach() override;
  // Fails with RESULT_OUT_OF_MEMORY, storing null, when the engine gives no scanner; the failure goes
  // to the scanning thread's watch, so the host can tell an unscanned block from a clean one.
  zema::Result ZEMA_CALL CreateScanContext(zema::ScanContext** out) override;

  [[nodiscard]] int32_t ForeignReferences() const { return Refs_ - 1; }
  [[nodiscard]] int32_t LiveContexts() const { return LiveContexts_; }

 private:
  friend class YaraScanContext;
  // A thread keeps its finished matcher in a slot of its own and takes it from there: behind one
  // mutex, eight workers scanning at once met on every block. No lock is shared.
  std::unique_ptr<RuleMatcher> TakeMatcher(int& error);
  void KeepMatcher(std::unique_ptr<RuleMatcher> matcher);

  static constexpr size_t kSpareSlots = 64;
  struct alignas(64) SpareSlot {
    std::atomic<RuleMatcher*> Matcher{nullptr};
  };

  const RuleSet& Rules_;
  const bool RememberAcrossBlocks_;
  std::array<SpareSlot, kSpareSlots> Spare_;  // past as many threads, matchers share slots or are not kept
  std::atomic<int32_t> Refs_{1};
  std::atomic<int32_t> LiveContexts_{0};
};

}  // namespace zema::host

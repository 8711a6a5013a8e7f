// The YARA rules of one run, compiled once and shared read-only by every worker, and the per-block
// matcher that scans literals against them. A rule's name is its detection name; its integer meta
// `category` is the detection category (300 when absent). A rule tagged `joined` (or with a true meta
// `joined`) also sees a block's literals joined in order, and accepts matches across them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scanner/scanned_literals.h"

struct YR_RULES;
struct YR_SCAN_CONTEXT;  // what the engine calls a scanner

namespace zema::host {

inline constexpr int32_t kDefaultRuleCategory = 300;

struct RuleMatch {
  std::string Name;
  int32_t Category = kDefaultRuleCategory;
};

class RuleSet {
 public:
  // Compiles every file into one set. On failure returns null and sets error to one line per problem,
  // "FILE:LINE: message", in no front door's name: each door puts its own in front. A file that defines no rule is a failure too.
  // The compiler's warnings go to warnings (one line each), also when the compile fails: the caller
  // decides whether they are worth showing.
  [[nodiscard]] static std::unique_ptr<RuleSet> Compile(const std::vector<std::string>& files,
                                                        std::string& error, std::string* warnings = nullptr);
  ~RuleSet();
  RuleSet(const RuleSet&) = delete;
  RuleSet& operator=(const RuleSet&) = delete;

  // The rule engine's version, from the headers it was built with.
  [[nodiscard]] static const char* EngineVersion();

  [[nodiscard]] YR_RULES* Rules() const { return Rules_; }
  [[nodiscard]] size_t RuleCount() const { return RuleCount_; }
  [[nodiscard]] size_t JoiningRules() const { return JoiningRules_; }

 private:
  RuleSet() = default;
  YR_RULES* Rules_ = nullptr;
  size_t RuleCount_ = 0;
  size_t JoiningRules_ = 0;
};

// Scans buffers against a rule set on one thread; made per block and dropped after it.
class RuleMatcher {
 public:
  // Null when the engine cannot give another scanner, with its error code in error.
  [[nodiscard]] static std::unique_ptr<RuleMatcher> Create(const RuleSet& rules, int& error);
  ~RuleMatcher();
  RuleMatcher(const RuleMatcher&) = delete;
  RuleMatcher& operator=(const RuleMatcher&) = delete;

  // The first rule (in rule order) that matches the bytes, if any. A scan the engine cannot finish, or
  // one whose results it says may be wrong, gives no match and its reason in Failure().
  // joiningRulesOnly: only the rules that ask for joined literals count.
  [[nodiscard]] std::optional<RuleMatch> Scan(const uint8_t* bytes, size_t length, bool joiningRulesOnly = false);
  // The first failure of this matcher: the engine's error, with its code.
  [[nodiscard]] const std::optional<std::string>& Failure() const { return Failure_; }
  // Literals this matcher's scans found nothing in, for a plug-in that remembers them across blocks:
  // kept and dropped with the matcher, so they are always of its rules.
  [[nodiscard]] ScannedLiterals& Clean() { return Clean_; }

 private:
  RuleMatcher() = default;
  YR_SCAN_CONTEXT* Scanner_ = nullptr;
  std::optional<std::string> Failure_;
  ScannedLiterals Clean_;
};

}  // namespace zema::host

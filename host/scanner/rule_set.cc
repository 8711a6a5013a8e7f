#include "scanner/rule_set.h"

#include <yara.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>

namespace zema::host {
namespace {

struct CompileState {
  std::string* Error;
  std::string* Warnings;
};

// The number of the file's last line: the engine reports an error at the end of a file as line 0.
int LastLine(const char* file) {
  FILE* in = file ? std::fopen(file, "rb") : nullptr;
  if (!in) return 1;
  int newlines = 0, c, last = '\n';
  while ((c = std::fgetc(in)) != EOF) {
    newlines += c == '\n';
    last = c;
  }
  std::fclose(in);
  return std::max(1, last == '\n' ? newlines : newlines + 1);
}

void OnCompilerMessage(int level, const char* file, int line, const YR_RULE*, const char* message,
                       void* user) {
  auto* state = static_cast<CompileState*>(user);
  if (line <= 0) line = LastLine(file);
  std::string text = std::string(file ? file : "(rules)") + ":" + std::to_string(line) + ": ";
  if (level == YARA_ERROR_LEVEL_WARNING) {
    *state->Warnings += text + "warning: " + message + "\n";
    return;
  }
  *state->Error += text + message + "\n";
}

// The codes a detection carries: those the plug-in knows, each with its bit for exemptions.
bool IsDetectionCategory(int64_t code) {
  return (code >= 100 && code <= 103) || (code >= 200 && code <= 203) || (code >= 300 && code <= 308) || code == 400;
}

// Reads a rule's category meta; false when it is there but not a category a detection can carry.
bool RuleCategory(const YR_RULE* rule, int32_t& category) {
  category = kDefaultRuleCategory;
  const YR_META* meta;
  yr_rule_metas_foreach(rule, meta) {
    if (std::string_view(meta->identifier) != "category") continue;
    if (meta->type != META_TYPE_INTEGER || !IsDetectionCategory(meta->integer)) return false;
    category = static_cast<int32_t>(meta->integer);
  }
  return true;
}

// A rule that asks to see a block's literals joined: tagged `joined`, or with a true meta `joined`.
bool RuleJoins(const YR_RULE* rule) {
  const char* tag;
  yr_rule_tags_foreach(rule, tag) {
    if (std::string_view(tag) == "joined") return true;
  }
  const YR_META* meta;
  yr_rule_metas_foreach(rule, meta) {
    if (std::string_view(meta->identifier) == "joined" &&
        (meta->type == META_TYPE_BOOLEAN || meta->type == META_TYPE_INTEGER) && meta->integer != 0) {
      return true;
    }
  }
  return false;
}

struct ScanState {
  std::optional<RuleMatch>* Match;
  bool JoiningRulesOnly;
  bool TooManyMatches = false;
};

int OnScanMessage(YR_SCAN_CONTEXT*, int message, void* data, void* user) {
  auto* state = static_cast<ScanState*>(user);
  // Past its match limit the engine drops matches: a rule that needed them may not match.
  if (message == CALLBACK_MSG_TOO_MANY_MATCHES) state->TooManyMatches = true;
  if (message != CALLBACK_MSG_RULE_MATCHING) return CALLBACK_CONTINUE;
  auto* rule = static_cast<const YR_RULE*>(data);
  if (state->JoiningRulesOnly && !RuleJoins(rule)) return CALLBACK_CONTINUE;
  int32_t category;
  (void)RuleCategory(rule, category);  // checked when the rules were compiled
  state->Match->emplace(RuleMatch{rule->identifier, category});
  return CALLBACK_ABORT;  // the first matching rule is the detection
}

}  // namespace

std::unique_ptr<RuleSet> RuleSet::Compile(const std::vector<std::string>& files, std::string& error,
                                          std::string* warnings) {
  error.clear();
  std::string ownWarnings;
  if (!warnings) warnings = &ownWarnings;
  if (files.empty()) {
    error = "no rules files given\n";
    return nullptr;
  }
  if (int rc = yr_initialize(); rc != ERROR_SUCCESS) {
    error = "the YARA engine failed to start (error " + std::to_string(rc) + ")\n";
    return nullptr;
  }
  std::unique_ptr<RuleSet> set(new RuleSet());  // from here on, the destructor finalizes the engine
  YR_COMPILER* compiler = nullptr;
  if (yr_compiler_create(&compiler) != ERROR_SUCCESS) throw std::bad_alloc();
  CompileState state{&error, warnings};
  yr_compiler_set_callback(compiler, OnCompilerMessage, &state);
  for (const std::string& file : files) {
    FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) {
      error += file + ": cannot open the rules file: " + std::strerror(errno) + "\n";
      continue;
    }
    uint32_t before = compiler->next_rule_idx;
    int errors = yr_compiler_add_file(compiler, in, nullptr, file.c_str());
    std::fclose(in);
    if (errors > 0) break;  // the compiler takes no further files after an error
    if (compiler->next_rule_idx == before) error += file + ":1: the file defines no rule\n";
  }
  if (error.empty() && yr_compiler_get_rules(compiler, &set->Rules_) != ERROR_SUCCESS) {
    error = "cannot build the compiled rules\n";
  }
  yr_compiler_destroy(compiler);
  if (!error.empty()) return nullptr;

  const YR_RULE* rule;
  yr_rules_foreach(set->Rules_, rule) {
    int32_t category;
    if (!RuleCategory(rule, category)) {
      error += std::string("rule ") + rule->identifier +
               ": category must be a category code a detection can carry (100-103, 200-203, 300-308 or 400)\n";
    }
    ++set->RuleCount_;
    set->JoiningRules_ += RuleJoins(rule);
  }
  if (!error.empty()) return nullptr;
  return set;
}

const char* RuleSet::EngineVersion() { return YR_VERSION; }

RuleSet::~RuleSet() {
  if (Rules_) yr_rules_destroy(Rules_);
  yr_finalize();
}

std::unique_ptr<RuleMatcher> RuleMatcher::Create(const RuleSet& rules, int& error) {
  std::unique_ptr<RuleMatcher> matcher(new RuleMatcher());
  error = yr_scanner_create(rules.Rules(), &matcher->Scanner_);
  if (error != ERROR_SUCCESS) return nullptr;
  // The buffers are our own memory, so the engine's fault trapping is not needed.
  yr_scanner_set_flags(matcher->Scanner_, SCAN_FLAGS_FAST_MODE | SCAN_FLAGS_NO_TRYCATCH);
  return matcher;
}

RuleMatcher::~RuleMatcher() {
  if (Scanner_) yr_scanner_destroy(Scanner_);
}

std::optional<RuleMatch> RuleMatcher::Scan(const uint8_t* bytes, size_t length, bool joiningRulesOnly) {
  std::optional<RuleMatch> match;
  ScanState state{&match, joiningRulesOnly};
  yr_scanner_set_callback(Scanner_, OnScanMessage, &state);
  const int rc = yr_scanner_scan_mem(Scanner_, bytes, length);
  if (match || Failure_) return match;  // a match stands however the scan ended
  if (rc != ERROR_SUCCESS) Failure_ = "the rule engine could not scan the block (YARA error " + std::to_string(rc) + ")";
  else if (state.TooManyMatches) Failure_ = "the rule engine dropped matches past its limit";
  return match;
}

}  // namespace zema::host

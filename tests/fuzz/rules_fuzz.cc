// Rule loading in the host library: any text as a rules file gives either a compile error (one line or
// more, and no rule set) or a rule set with at least one rule and no error, which then scans a literal
// (the input's first bytes) without failing. The engine's own warnings go to standard error.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "scanner/rule_set.h"
#include "scratch_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zema;
  const std::string path = fuzz::ScratchDir().Path() + "/rules.yar";
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(file != nullptr, "cannot write %s", path.c_str());
    FUZZ_CHECK(std::fwrite(data, 1, size, file) == size, "cannot write %s", path.c_str());
    std::fclose(file);
  }
  std::string error;
  std::unique_ptr<host::RuleSet> rules = host::RuleSet::Compile({path}, error);
  std::remove(path.c_str());
  if (rules == nullptr) {
    FUZZ_CHECK(!error.empty() && error.back() == '\n', "no rule set and no error line");
    return 0;
  }
  FUZZ_CHECK(error.empty(), "a rule set with an error: %s", error.c_str());
  FUZZ_CHECK(rules->RuleCount() > 0, "a rule set without rules");
  int code = 0;
  std::unique_ptr<host::RuleMatcher> matcher = host::RuleMatcher::Create(*rules, code);
  FUZZ_CHECK(matcher != nullptr, "no matcher for a fresh rule set (YARA error %d)", code);
  (void)matcher->Scan(data, size < 64 ? size : 64);
  FUZZ_CHECK(!matcher->Failure(), "the scan of a 64-byte literal failed: %s", matcher->Failure()->c_str());
  return 0;
}

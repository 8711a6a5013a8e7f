// The two builds of the window searches, vector and scalar (lexer_paths.h), must give the same tokens:
// on the real scripts present and on seeded random input, in every mode. The scalar build's entry is
// linked beside this build's own (zema_lexer_scalar).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lex_support.h"
#include "lexer/lexer.h"

namespace zema::test {
namespace {

constexpr LexerEntry kScalar = &scalar_paths::Lexer;

void ExpectSameTokens(const std::string& input) {
  EXPECT_EQ(LexMemory(input, {.Entry = kScalar}), LexMemory(input)) << "memory mode";
  const auto size = static_cast<uint32_t>(input.size());
  EXPECT_EQ(LexReader(input, 0, size, nullptr, {.Entry = kScalar}), LexReader(input, 0, size)) << "reader mode";
  for (bool bigEndian : {false, true}) {
    const std::string wide = Widen(input, bigEndian);
    const LexOptions vector{.Wide = true, .BigEndian = bigEndian};
    const LexOptions scalar{.Entry = kScalar, .Wide = true, .BigEndian = bigEndian};
    EXPECT_EQ(LexMemory(wide, scalar), LexMemory(wide, vector)) << "two-byte, big-endian " << bigEndian;
  }
}

// Each form of the word scan that this processor has, the widest last (a form it lacks runs as the
// widest it has); the limit is lifted again at the end.
class EveryWordScanForm : public ::testing::TestWithParam<WordScanForm> {
 protected:
  void SetUp() override { LimitWordScanForm(GetParam()); }
  void TearDown() override { LimitWordScanForm(WORD_SCAN_AVX512); }
};

TEST_P(EveryWordScanForm, ScalarAndVectorAgreeOnRealScripts) {
  const std::vector<std::string> scripts = RealScripts();
  if (scripts.empty()) GTEST_SKIP() << "no corpus: run bench/setup-corpus.sh";
  for (size_t n = 0; n < scripts.size(); ++n) {
    SCOPED_TRACE("script " + std::to_string(n));
    ExpectSameTokens(scripts[n]);
  }
}

// Bytes drawn mostly from the characters that end runs and tokens (quotes, slashes, stars, line
// breaks, backslashes, operator characters), with letters, digits and any byte at all in between.
TEST_P(EveryWordScanForm, ScalarAndVectorAgreeOnRandomInput) {
  const std::string_view common = "\"'/*\\\n\r \t=<>!-+&|`${}()[];.,0123456789eExabc_@#";
  std::mt19937 random(20261225);
  for (int round = 0; round < 200; ++round) {
    std::string input(random() % 1200, ' ');
    for (char& c : input) {
      c = random() % 8 == 0 ? static_cast<char>(random() % 256) : common[random() % common.size()];
    }
    SCOPED_TRACE("round " + std::to_string(round));
    ExpectSameTokens(input);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(LexerPaths, EveryWordScanForm,
                         ::testing::Values(WORD_SCAN_BASELINE, WORD_SCAN_AVX2, WORD_SCAN_AVX512),
                         [](const ::testing::TestParamInfo<WordScanForm>& info) {
                           return std::string(info.param == WORD_SCAN_BASELINE ? "Baseline"
                                              : info.param == WORD_SCAN_AVX2   ? "Avx2"
                                                                               : "Avx512");
                         });

}  // namespace
}  // namespace zema::test

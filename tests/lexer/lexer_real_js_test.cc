// Real library code: invariants of the token stream rather than a golden dump. Uses the benchmark
// corpus (bench/setup-corpus.sh) and the system's packaged JavaScript, whichever is present.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "lex_support.h"
#include "stream/token_codes.h"

namespace zema::test {
namespace {

TEST(LexerRealScripts, StreamInvariants) {
  std::vector<std::string> scripts = RealScripts();
  if (scripts.empty()) GTEST_SKIP() << "no corpus: run bench/setup-corpus.sh";
  for (size_t n = 0; n < scripts.size(); ++n) {
    const std::string& script = scripts[n];
    SCOPED_TRACE("script " + std::to_string(n) + ", " + std::to_string(script.size()) + " bytes");
    std::vector<Token> tokens = LexMemory(script);
    ASSERT_GT(tokens.size(), 1000u);
    EXPECT_EQ(tokens.back().Code, TOKEN_END);
    size_t cursor = 0, literals = 0;
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
      const Token& token = tokens[i];
      ASSERT_NE(token.Code, TOKEN_END) << "token " << i;
      ASSERT_NE(KindOfCode(token.Code), TokenKind::Invalid) << "token " << i;
      if (!HasPayload(token.Code)) continue;
      // Literals are slices of the input, in input order, each framed as its class demands: a string
      // by its opening quote (a template's chunk by its backquote or the "}" of a substitution), a
      // number by no letter before it (a digit may be: 0128 is 012 and 8).
      const bool isString = token.Code == TOKEN_STRING && (token.Payload.empty() || token.Payload[0] != '/');
      auto framed = [&](size_t at) {
        char before = at > 0 ? script[at - 1] : ' ';
        if (isString) return before == '"' || before == '\'' || before == '`' || before == '}';
        if (token.Code == TOKEN_NUMBER) {
          return !std::isalpha(static_cast<unsigned char>(before)) && before != '_' && before != '$';
        }
        return true;
      };
      size_t at = script.find(token.Payload, cursor);
      while (at != std::string::npos && !framed(at)) at = script.find(token.Payload, at + 1);
      ASSERT_NE(at, std::string::npos) << "token " << i << " payload not found after " << cursor;
      cursor = at + token.Payload.size();
      ++literals;
    }
    EXPECT_GT(literals, 100u);
    // Reader mode reads literals that span windows again from the input: the same stream.
    EXPECT_EQ(LexReader(script, 0, static_cast<uint32_t>(script.size())), tokens);
    EXPECT_EQ(LexMemory(Widen(script, true), {.Wide = true, .BigEndian = true}), WidenPayloads(tokens, true));
  }
}

}  // namespace
}  // namespace zema::test

// Token tables per state family. Every case runs in memory mode, in reader mode, and widened to two
// bytes per character in both byte orders: all four must give the same codes, and the wide forms the
// same payloads in two-byte form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lex_support.h"
#include "lexer/lexer_tables.h"
#include "stream/token_codes.h"

namespace zema::test {
namespace {

struct Case {
  std::string_view Input;
  std::vector<std::string_view> Expected;
};

void CheckAllModes(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Input));
    std::vector<Token> expected = Expect(c.Expected);
    EXPECT_EQ(LexMemory(c.Input), expected) << "memory mode";
    EXPECT_EQ(LexReader(c.Input, 0, static_cast<uint32_t>(c.Input.size())), expected) << "reader mode";
    for (bool big : {false, true}) {
      EXPECT_EQ(LexMemory(Widen(c.Input, big), {.Wide = true, .BigEndian = big}), WidenPayloads(expected, big))
          << (big ? "two-byte big-endian" : "two-byte little-endian");
    }
  }
}

TEST(LexerStates, NamesAndKeywords) {
  CheckAllModes({
      {"function f(a,b){return a/b;}",
       {"function", "id:f", "(", "id:a", ",", "id:b", ")", "{", "return", "id:a", "/", "id:b", ";", "}"}},
      {"Function", {"id:Function"}},
      {"@cc_on @if @end @set @elif", {"@cc_on", "@if", "@end", "@set", "@elif"}},
      {"a@b", {"id:a", "id:@b"}},  // "@" only starts a name
      {"@", {"id:@"}},
      {"_$x $ _", {"id:_$x", "id:$", "id:_"}},
      {"abcdefghijklm", {"id:abcdefghijklm"}},  // 13 characters: hashed, never looked up
      {"synchronized", {"synchronized"}},
      {"synchronizedsynchronized", {"id:synchronizedsynchronized"}},
      {"ab\xE9" "cd", {"id:ab", "id:cd"}},  // a character of no class ends the name and is skipped
      {"ab\\u0041 c#d\x01" "e", {"id:ab", "id:u0041", "id:c", "id:d", "id:e"}},
      {"x1 9y", {"id:x1", "num:9", "id:y"}},
      {" \t\r\n", {}},
      {"", {}},
  });
}

TEST(LexerStates, Numbers) {
  CheckAllModes({
      {"0x1F", {"num:0x1F"}},
      {"0X1g", {"num:0X1", "id:g"}},
      {"08.5", {"num:08.5"}},
      {"1.2e-3.4", {"num:1.2e-3", ".", "num:4"}},
      {"12e3e4", {"num:12e3", "id:e4"}},
      {"0e5", {"num:0", "id:e5"}},
      {"1abc", {"num:1", "id:abc"}},
      {"017 0123 0128", {"num:017", "num:0123", "num:012", "num:8"}},
      {"0.5", {"num:0", ".", "num:5"}},
      {".5", {".", "num:5"}},
      {"1..2", {"num:1.", ".", "num:2"}},
      {"0x 1. 1e+ 1E", {"num:0x", "num:1.", "num:1e+", "num:1E"}},  // no digit demanded after the mark
      {"1e+5+2", {"num:1e+5", "+", "num:2"}},
      {"a = 0", {"id:a", "=", "num:0"}},  // flushed at the end of the input
      {"1", {"num:1"}},
      {"0", {"num:0"}},
      {"07", {"num:07"}},
      {"0x", {"num:0x"}},
      {"-1", {"-", "num:1"}},  // no sign of its own
  });
}

TEST(LexerStates, Strings) {
  CheckAllModes({
      {"x=\"a\\\"b\"", {"id:x", "=", "str:a\\\"b"}},
      {"'it''s'", {"str:it", "str:s"}},
      {"\"it's\" 'say \"hi\"'", {"str:it's", "str:say \"hi\""}},
      {"\"abc\ndef", {"str:abc", "id:def"}},     // interrupted by LF
      {"\"abc\r\ndef", {"str:abc", "id:def"}},   // and by CR
      {"\"abc\\\r\ndef\"", {"str:abc\\\r\ndef"}},  // escaped CR LF continues the string
      {"\"abc\\\ndef\"", {"str:abc\\\ndef"}},
      {"\"a\\\rb\"", {"str:a\\\rb"}},  // CR alone, then the next character is read in the string
      {"\"a\\\r\"", {"str:a\\\r"}},    // ... which may be the closing quote
      {"\"\\\\\"x", {"str:\\\\", "id:x"}},
      {"\"\"", {"str:"}},
      {"\"abc", {"str:abc"}},  // ends inside the string
      {"\"abc\\", {"str:abc\\"}},
      {"\"abc\\\r", {"str:abc\\\r"}},
      {"'", {"str:"}},
  });
}

// Each chunk of a template's text is a TOKEN_STRING of its raw bytes; "${", the "}" that closes a
// substitution and the backquotes emit nothing, and the substitution is lexed as code.
TEST(LexerStates, Templates) {
  CheckAllModes({
      {"eval(`malware`)", {"id:eval", "(", "str:malware", ")"}},
      {"tag`malware`", {"id:tag", "str:malware"}},
      {"`a${y}malware`", {"str:a", "id:y", "str:malware"}},
      {"`abc${x}def`", {"str:abc", "id:x", "str:def"}},
      {"``", {"str:"}},
      {"`${x}`", {"str:", "id:x", "str:"}},
      {"`${a}${b}`", {"str:", "id:a", "str:", "id:b", "str:"}},
      {"`a${`b${c}`}d`", {"str:a", "str:b", "id:c", "str:", "str:d"}},
      {"`${{a:1}}x`", {"str:", "{", "id:a", ":", "num:1", "}", "str:x"}},  // braces inside are counted
      {"`${f({})}`}", {"str:", "id:f", "(", "{", "}", ")", "str:", "}"}},
      {"`a\\`b\\${c}\\\\`", {"str:a\\`b\\${c}\\\\"}},  // escapes stay, and end nothing
      {"`x$y$ $`", {"str:x$y$ $"}},
      {"`line\none\r\n'\"`", {"str:line\none\r\n'\""}},  // line breaks and quotes belong to the text
      {"`x`/re/g", {"str:x", "str:/re/g"}},  // a "/" after a template is read as after a string
      {"`${a}`/b", {"str:", "id:a", "str:", "str:/b"}},
      {"\"`\" '`' /`/ // `\nx /* ` */y", {"str:`", "str:`", "str:/`/", "id:x", "id:y"}},
      {"}`}`", {"}", "str:}"}},
      // Unterminated: the chunk so far is emitted at the end of the input.
      {"`abc", {"str:abc"}},
      {"`x$", {"str:x$"}},
      {"`x\\", {"str:x\\"}},
      {"`a${b", {"str:a", "id:b"}},
      {"`a${b}c", {"str:a", "id:b", "str:c"}},
      {"`a${{b", {"str:a", "{", "id:b"}},
      // A quote inside a template no longer hides the strings after it.
      {"var q = `\"`; eval(\"malware\")", {"var", "id:q", "=", "str:\"", ";", "id:eval", "(", "str:malware", ")"}},
      {"a=`'`+'malware'", {"id:a", "=", "str:'", "+", "str:malware"}},
      {"`/*`;x='malware'//`", {"str:/*", ";", "id:x", "=", "str:malware"}},
  });
}

// Templates open in substitutions up to 16 deep; the backquotes of one opened deeper are skipped, so
// its text is lexed as code, as every backquote was before templates.
TEST(LexerStates, TemplateNestingLimit) {
  auto nested = [](int depth) {
    std::string input = "`z`";
    for (int level = 1; level < depth; ++level) input = "`a${" + input + "}b`";
    return input;
  };
  auto around = [](size_t outer, std::vector<std::string_view> inner) {
    std::vector<std::string_view> all(outer, "str:a");
    all.insert(all.end(), inner.begin(), inner.end());
    all.insert(all.end(), outer, "str:b");
    return all;
  };
  CheckAllModes({
      {nested(1), around(0, {"str:z"})},
      {nested(16), around(15, {"str:z"})},
      {nested(17), around(16, {"id:z"})},
      // "a${", "}b" of the 17th are code: the name a$, and braces counted in the 16th substitution.
      {nested(18), around(16, {"id:a$", "{", "id:z", "}", "id:b"})},
  });
}

TEST(LexerStates, DivisionRegexAndComments) {
  CheckAllModes({
      {"x = /ab+c/gim.test(y)", {"id:x", "=", "str:/ab+c/gim", ".", "id:test", "(", "id:y", ")"}},
      {"return /re/", {"return", "str:/re/"}},
      {"x = [1] / 2", {"id:x", "=", "[", "num:1", "]", "str:/ 2"}},
      {"x = a++ / 2", {"id:x", "=", "id:a", "++", "str:/ 2"}},
      {"x = (a) / 2", {"id:x", "=", "(", "id:a", ")", "/", "num:2"}},
      {"x = 1e3 / 2", {"id:x", "=", "num:1e3", "/", "num:2"}},
      {"x = 5 /* c */ / 2", {"id:x", "=", "num:5", "/", "num:2"}},
      {"x = 'a' / 2", {"id:x", "=", "str:a", "str:/ 2"}},  // after a string: a regular expression
      {"a\n// note\n/ 2", {"id:a", "/", "num:2"}},        // comments and line breaks are transparent
      {"/=/", {"/="}},
      {"a /= 2", {"id:a", "/=", "num:2"}},
      {"/a\\/b[/]/g", {"str:/a\\/b[/", "]", "str:/g"}},  // a "/" in brackets ends the body
      {"/ab\ncd", {"str:/ab", "id:cd"}},                 // unterminated body ends before the line break
      {"/a\\\nb/", {"str:/a\\\nb/"}},                    // an escaped line break belongs to the body
      {"/a/gimx", {"str:/a/gim", "id:x"}},
      {"/a/g", {"str:/a/g"}},
      {"/a", {"str:/a"}},
      {"/a\\", {"str:/a\\"}},
      {"a/", {"id:a"}},  // a final "/" yields nothing
      {"/", {}},
      {"/* x */ a /*/ b */ c /**/ d /* **/ e", {"id:a", "id:c", "id:d", "id:e"}},
      {"a /* open", {"id:a"}},
      {"a // line\rb", {"id:a", "id:b"}},
      {"a // open", {"id:a"}},
  });
}

TEST(LexerStates, SlashIsDivisionAfter) {
  struct {
    TokenCode Prev;
    bool Division;
  } cases[] = {
      {0, false},       {0x1105, true},  {0x1107, false}, {0x1103, false}, {0x1005, false}, {0x1003, false},
      {0x4000, true},   {0x5FFF, true},  {0x6000, false}, {0x7ABC, false}, {0x8000, false}, {0x802A, false},
      {0x803F, false},  {0x8100, true},  {0x8162, true},  {0xBFFF, true},  {0xC000, true},  {0xFE3D, true},
  };
  for (const auto& c : cases) EXPECT_EQ(SlashIsDivisionAfter(c.Prev), c.Division) << std::hex << c.Prev;
}

TEST(LexerStates, Operators) {
  CheckAllModes({
      {"a|b||c|=d", {"id:a", "|", "id:b", "||", "id:c", "|=", "id:d"}},
      {"a&b&&c&=d", {"id:a", "&", "id:b", "&&", "id:c", "&=", "id:d"}},
      {"a^b^=c*d*=e%f%=g", {"id:a", "^", "id:b", "^=", "id:c", "*", "id:d", "*=", "id:e", "%", "id:f", "%=", "id:g"}},
      {"a<b<=c<<d<<=e", {"id:a", "<", "id:b", "<=", "id:c", "<<", "id:d", "<<=", "id:e"}},
      {"a>>>=b>>>c>>=d>>e>=f>g",
       {"id:a", ">>>=", "id:b", ">>>", "id:c", ">>=", "id:d", ">>", "id:e", ">=", "id:f", ">", "id:g"}},
      {"a!==b===c!=d==e", {"id:a", "!==", "id:b", "===", "id:c", "!=", "id:d", "==", "id:e"}},
      {"a<<<b", {"id:a", "<<", "<", "id:b"}},
      {"a>>>>b", {"id:a", ">>>", ">", "id:b"}},
      {"a>>>>=b", {"id:a", ">>>", ">=", "id:b"}},
      {"a---b", {"id:a", "--", "-", "id:b"}},
      {"a----b", {"id:a", "--", "--", "id:b"}},
      {"a+++b", {"id:a", "++", "+", "id:b"}},
      {"a+=b-=c", {"id:a", "+=", "id:b", "-=", "id:c"}},
      {"a=!b", {"id:a", "=", "!", "id:b"}},
      {"a==!b", {"id:a", "==", "!", "id:b"}},
      {"a ? b : ~c;", {"id:a", "?", "id:b", ":", "~", "id:c", ";"}},
      {"a <!= b", {"id:a", "<", "!", "=", "id:b"}},
      {"a<!-b", {"id:a", "<", "!", "-", "id:b"}},
      {"a-->b", {"id:a", "--", ">", "id:b"}},  // no "<!--" seen yet
      {"a <", {"id:a", "<"}},
      {"a <!", {"id:a", "<", "!"}},
      {"a <!-", {"id:a", "<", "!", "-"}},
      {"a >>>", {"id:a", ">>>"}},
      {"a !=", {"id:a", "!="}},
      {"a=", {"id:a", "="}},
  });
}

TEST(LexerStates, HtmlCommentMarkers) {
  CheckAllModes({
      {"<!-- hidden\nx = y-->z", {"id:x", "=", "id:y", "id:z"}},
      {"<!--\na--->b", {"id:a", "--", "-", ">", "id:b"}},
      {"<!--\na --b", {"id:a", "--", "id:b"}},
      {"<!--\na--", {"id:a", "--"}},
      {"a<!--b\nc", {"id:a", "id:c"}},  // the marker may stand in the middle of a line
      {"a-->b <!--\nc-->d", {"id:a", "--", ">", "id:b", "id:c", "id:d"}},
      {"<!--\n--> x", {"id:x"}},
      {"<!--\na-- >b", {"id:a", "--", ">", "id:b"}},  // only a directly following ">"
  });
}

TEST(LexerStates, HtmlClosingMarkerKeepsPreviousCode) {
  // After the vanished "-->" the previous code is still the ")" before it, so "/" divides.
  EXPECT_EQ(LexMemory("<!--\n(a)-->/2"), Expect({"(", "id:a", ")", "/", "num:2"}));
  EXPECT_EQ(LexMemory("<!--\n=-->/2/"), Expect({"=", "str:/2/"}));
}

TEST(LexerStates, KnownIdentifiers) {
  const uint32_t known[] = {IdentifierHash("r"), IdentifierHash("abc"), IdentifierHash("function")};
  std::vector<uint32_t> sorted(std::begin(known), std::end(known));
  std::sort(sorted.begin(), sorted.end());
  LexOptions options{.Known = sorted.data(), .KnownCount = static_cast<int32_t>(sorted.size())};
  std::vector<Token> tokens = LexMemory("abc r abd function", options);
  EXPECT_EQ(tokens, Expect({"known:abc", "known:r", "id:abd", "function"}));
  EXPECT_EQ(tokens[0].Code, 0xBE3D);
  EXPECT_EQ(tokens[1].Code, 0x8162);
  // A known identifier divides like any other.
  EXPECT_EQ(LexMemory("r / 2", options), Expect({"known:r", "/", "num:2"}));
  // A count of 0 or less ignores the list.
  options.KnownCount = -1;
  EXPECT_EQ(LexMemory("abc", options), Expect({"id:abc"}));
}

TEST(LexerStates, TwoByteCharacters) {
  // U+0141 between letters splits the name; inside a string its two bytes stay in the payload.
  std::string little = Widen("ab", false) + std::string("\x41\x01", 2) + Widen("cd '", false) +
                       std::string("\x41\x01", 2) + Widen("'", false);
  EXPECT_EQ(LexMemory(little, {.Wide = true}),
            Expect({"id:ab", "id:cd", std::string_view("str:\x41\x01", 6)}));
  std::string big = Widen("ab", true) + std::string("\x01\x41", 2) + Widen("cd", true);
  EXPECT_EQ(LexMemory(big, {.Wide = true, .BigEndian = true}), Expect({"id:ab", "id:cd"}));
  // The low byte alone is "A": a lexer that dropped the high byte would read one name "abAcd".
  // An odd byte count loses the last byte: "ab" + the first byte of "c".
  EXPECT_EQ(LexMemory(Widen("abc", false).substr(0, 5), {.Wide = true}), Expect({"id:ab"}));
  EXPECT_EQ(LexMemory(Widen("a", true), {.Wide = true, .BigEndian = true}), LexMemory("a"));
}

}  // namespace
}  // namespace zema::test

#include "lexer/lexer_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zema {
namespace {

std::vector<uint16_t> Chars(std::string_view text) { return std::vector<uint16_t>(text.begin(), text.end()); }

TokenCode Keyword(std::string_view text) {
  std::vector<uint16_t> chars = Chars(text);
  return LookupKeyword(static_cast<uint32_t>(chars.size()), chars.data());
}

TokenCode Operator(std::string_view text) {
  std::vector<uint16_t> chars = Chars(text);
  return LookupOperator(static_cast<uint32_t>(chars.size()), chars.data());
}

TEST(LexerTables, KeywordLookup) {
  struct {
    std::string_view Text;
    TokenCode Code;
  } cases[] = {
      {"do", 0x8000},       {"in", 0x8002},         {"@if", 0x8003},         {"var", 0x8008},
      {"@end", 0x8009},     {"with", 0x8016},       {"@elif", 0x8017},       {"@cc_on", 0x8023},
      {"typeof", 0x802E},   {"function", 0x8038},   {"instanceof", 0x803E},  {"synchronized", 0x803F},
      {"Function", 0},      {"WHILE", 0},           {"x", 0},                {"functions", 0},
      {"synchronizedx", 0}, {"", 0},                {"@", 0},                {"fo", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Keyword(c.Text), c.Code) << c.Text;
    // The lexer's slotted lookup, which takes a name longer than 12 characters as length 0.
    const uint32_t length = c.Text.size() <= KEYWORD_MAX_LENGTH ? static_cast<uint32_t>(c.Text.size()) : 0;
    EXPECT_EQ(LookupKeywordSlotted(length, detail::Pack(c.Text.substr(0, 12))), c.Code) << c.Text;
  }
  // Every row is found at its own code, so the packed layout and the per-length index agree.
  for (size_t i = 0; i < kKeywordTexts.size(); ++i) {
    EXPECT_EQ(Keyword(kKeywordTexts[i]), TOKEN_KEYWORD + i) << kKeywordTexts[i];
    EXPECT_EQ(KeywordText(static_cast<TokenCode>(TOKEN_KEYWORD + i)), kKeywordTexts[i]);
  }
}

TEST(LexerTables, CharactersAboveOneByteNeverMatch) {
  // 0x0164 has the low byte of "d": a lookup that truncated characters would find "do".
  std::vector<uint16_t> keyword = {0x0164, 'o'};
  EXPECT_EQ(LookupKeyword(2, keyword.data()), 0);
  std::vector<uint16_t> op = {0x012B};  // low byte "+"
  EXPECT_EQ(LookupOperator(1, op.data()), 0);
}

TEST(LexerTables, OperatorLookup) {
  struct {
    std::string_view Text;
    TokenCode Code;
  } cases[] = {
      {"+", 0x1000},   {"/", 0x1003},   {"++", 0x1005}, {"=", 0x1007},   {"~", 0x100E},    {">>>", 0x1011},
      {"/=", 0x1015},  {"<<=", 0x101A}, {">>>=", 0x101C}, {"!==", 0x1020}, {"<=", 0x1024}, {":", 0x1026},
      {",", 0x1100},   {")", 0x1105},   {".", 0x1108},  {"<!", 0},       {">>>>=", 0},     {"", 0},
      {"=>", 0},       {"**", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Operator(c.Text), c.Code) << c.Text;
  }
  for (const LexicalRow& row : kOperatorRows) {
    EXPECT_EQ(Operator(row.Text), row.Code) << row.Text;
    EXPECT_EQ(OperatorText(row.Code), row.Text);
  }
}

TEST(LexerTables, IdentifierHashAndCode) {
  EXPECT_EQ(IdentifierHash("abc"), 0xCADBBE3Du);
  EXPECT_EQ(IdentifierHash("r"), 0x93F60062u);
  EXPECT_EQ(IdentifierHash(""), 0xFFFFFFFFu);
  // The complement of the common CRC-32 check value of "123456789".
  EXPECT_EQ(IdentifierHash("123456789"), ~0xCBF43926u);

  struct {
    uint32_t Hash;
    bool Known;
    TokenCode Code;
  } cases[] = {
      {0xCADBBE3Du, false, 0xFE3D}, {0xCADBBE3Du, true, 0xBE3D},
      {0x93F60062u, false, 0xC062}, {0x93F60062u, true, 0x8162},  // below 0x100: never a keyword code
      {0x00000100u, true, 0x8100},  {0xFFFFFFFFu, true, 0xBFFF},  {0xFFFFFFFFu, false, 0xFFFF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IdentifierCode(c.Hash, c.Known), c.Code) << std::hex << c.Hash << " known " << c.Known;
  }
}

TEST(LexerTables, KnownIdentifierSearch) {
  const uint32_t list[] = {0x00000005u, 0x3E3Du, 0x7FFFFFFFu, 0x80000000u, 0xCADBBE3Du, 0xCADBBE3Du, 0xFFFFFFFFu};
  const int32_t count = static_cast<int32_t>(std::size(list));
  for (uint32_t hash : list) EXPECT_TRUE(IsKnownIdentifier(count, list, hash)) << std::hex << hash;
  // Unsigned order: values with bit 31 set sort after 0x7FFFFFFF.
  for (uint32_t hash : {0u, 4u, 6u, 0x3E3Cu, 0x80000001u, 0xCADBBE3Eu, 0xFFFFFFFEu}) {
    EXPECT_FALSE(IsKnownIdentifier(count, list, hash)) << std::hex << hash;
  }
  // Only the full 32-bit value makes a name known, not its low 14 bits (0x3E3D for "abc").
  const uint32_t lowBits[] = {0x3E3Du};
  EXPECT_FALSE(IsKnownIdentifier(1, lowBits, 0xCADBBE3Du));
  // A count of 0 or less is an empty list, whatever the pointer.
  EXPECT_FALSE(IsKnownIdentifier(0, list, 0x3E3Du));
  EXPECT_FALSE(IsKnownIdentifier(-3, list, 0x3E3Du));
  EXPECT_FALSE(IsKnownIdentifier(-1, nullptr, 0x3E3Du));
}

}  // namespace
}  // namespace zema

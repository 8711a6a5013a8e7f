/*
 * Checks the lexer's constant tables at compile time and provides the run-time lookups that take
 * 16-bit characters. A table edit that breaks the order, the distinctness or a spot-checked index
 * stops the build. The keyword and operator lookups reject impossible lengths and null, narrow the
 * characters to bytes and pass them to the header's constexpr lookups. The search for known
 * identifiers uses none of the tables, only the caller's sorted list.
 */
#include "lexer/lexer_tables.h"

namespace zema {
namespace {

// The length index stores one First and Count per length, so rows of equal length must be
// adjacent. The strict comparison also rejects duplicates.
constexpr bool KeywordsOrdered() {
  for (size_t i = 1; i < kKeywordTexts.size(); ++i) {
    std::string_view a = kKeywordTexts[i - 1], b = kKeywordTexts[i];
    if (a.size() > b.size() || (a.size() == b.size() && !(a < b))) return false;
  }
  return true;
}

constexpr bool OperatorsGroupedAndDistinct() {
  for (size_t i = 1; i < kOperatorRows.size(); ++i) {
    if (kOperatorRows[i - 1].Text.size() > kOperatorRows[i].Text.size()) return false;
    for (size_t j = 0; j < i; ++j) {
      if (kOperatorRows[i].Text == kOperatorRows[j].Text || kOperatorRows[i].Code == kOperatorRows[j].Code) {
        return false;
      }
    }
  }
  return true;
}

// Every code of 0x1000 to 0x1026 and 0x1100 to 0x1108 has exactly one row.
constexpr bool OperatorCodesComplete() {
  size_t operators = 0, punctuators = 0;
  for (const LexicalRow& row : kOperatorRows) {
    if (row.Code >= TOKEN_OPERATOR_FIRST && row.Code <= TOKEN_OPERATOR_LAST) ++operators;
    if (row.Code >= TOKEN_PUNCTUATOR_FIRST && row.Code <= TOKEN_PUNCTUATOR_LAST) ++punctuators;
  }
  // Counting proves completeness only because OperatorsGroupedAndDistinct rules out repeated
  // codes: 39 different codes must fill 0x1000 to 0x1026.
  return operators == 39 && punctuators == 9;
}

static_assert(KeywordsOrdered(), "keywords by length, then by byte value");
static_assert(OperatorsGroupedAndDistinct());
static_assert(OperatorCodesComplete());
static_assert(kKeywordIndex[4].First == 9 && kKeywordIndex[4].Count == 14);
static_assert(kKeywordIndex[11].Count == 0 && kKeywordIndex[12].First == 63);
static_assert(kOperatorIndex[1].Count == 24 && kOperatorIndex[2].Count == 18 && kOperatorIndex[3].Count == 5 &&
              kOperatorIndex[4].Count == 1);
// "function" is row 56, or 0x38, hence 0x8038.
static_assert(LookupKeywordPacked(8, detail::Pack("function")) == 0x8038);
static_assert(LookupKeywordPacked(12, detail::Pack("synchronized")) == 0x803F);
static_assert(LookupOperatorText(">>>=") == 0x101C && LookupOperatorText(".") == 0x1108);
constexpr bool SlottedLookupFindsEveryKeyword() {
  for (size_t row = 0; row < kKeywordTexts.size(); ++row) {
    std::string_view text = kKeywordTexts[row];
    if (LookupKeywordSlotted(static_cast<uint32_t>(text.size()), detail::Pack(text)) != TOKEN_KEYWORD + row) {
      return false;
    }
  }
  return true;
}
static_assert(SlottedLookupFindsEveryKeyword());
static_assert(kCrcTable[1] == 0x77073096u && kCrcTable[255] == 0x2D02EF8Du);
static_assert(IdentifierHash("abc") == 0xCADBBE3Du);

}  // namespace

TokenCode LookupKeyword(uint32_t length, const uint16_t* chars) {
  if (length < KEYWORD_MIN_LENGTH || length > KEYWORD_MAX_LENGTH || chars == nullptr) return TOKEN_NONE;
  detail::PackedText packed;
  // Fails on a character above 0xFF, so that 0x0164 is not taken for "d" (0x64).
  if (!detail::PackChars(chars, length, &packed)) return TOKEN_NONE;
  return LookupKeywordPacked(length, packed);
}

TokenCode LookupOperator(uint32_t length, const uint16_t* chars) {
  if (length == 0 || length > OPERATOR_MAX_LENGTH || chars == nullptr) return TOKEN_NONE;
  char text[OPERATOR_MAX_LENGTH];
  for (uint32_t i = 0; i < length; ++i) {
    if (chars[i] > 0xFF) return TOKEN_NONE;
    text[i] = static_cast<char>(chars[i]);
  }
  return LookupOperatorText(std::string_view(text, length));
}

bool IsKnownIdentifier(int32_t count, const uint32_t* list, uint32_t hash) {
  if (count <= 0 || list == nullptr) return false;
  // Signed bounds let hi reach -1: with list {10, 20, 30} and hash 5, mid goes 1, 0, then hi is -1
  // and the loop ends.
  int32_t lo = 0, hi = count - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;  // lo + hi could overflow for counts near 2^31
    uint32_t value = list[mid];
    if (hash < value) {
      hi = mid - 1;
    } else if (hash == value) {
      return true;
    } else {
      lo = mid + 1;
    }
  }
  return false;
}

}  // namespace zema

// Character classes of the lexer, one byte of flags per character value below 256. Only ASCII values
// have flags: NUL, the other control characters and everything above 0x7F belong to no class, and a
// two-byte character above 0xFF is classed 0 by ClassOf.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zema {

enum CharClass : uint8_t {
  CC_NAME_START = 1 << 0,   // letters, "_", "$", "@"
  CC_NAME_PART = 1 << 1,    // letters, digits, "_", "$"
  CC_DIGIT = 1 << 2,
  CC_HEX_LETTER = 1 << 3,   // "A" to "F", "a" to "f"
  CC_BLANK = 1 << 4,        // TAB, LF, CR, space
  CC_LINE_BREAK = 1 << 5,   // LF, CR
  CC_PUNCTUATOR = 1 << 6,   // emitted alone from the start state
  CC_OPERATOR = 1 << 7,     // starts operator assembly
};

namespace detail {

constexpr void Mark(std::array<uint8_t, 256>& table, std::string_view chars, uint8_t flags) {
  for (char c : chars) table[static_cast<uint8_t>(c)] |= flags;
}

constexpr void MarkRange(std::array<uint8_t, 256>& table, char first, char last, uint8_t flags) {
  for (int c = first; c <= last; ++c) table[static_cast<uint8_t>(c)] |= flags;
}

}  // namespace detail

inline constexpr std::array<uint8_t, 256> kCharClass = [] {
  std::array<uint8_t, 256> table{};
  detail::MarkRange(table, 'A', 'Z', CC_NAME_START | CC_NAME_PART);
  detail::MarkRange(table, 'a', 'z', CC_NAME_START | CC_NAME_PART);
  detail::Mark(table, "_$", CC_NAME_START | CC_NAME_PART);
  detail::Mark(table, "@", CC_NAME_START);
  detail::MarkRange(table, '0', '9', CC_DIGIT | CC_NAME_PART);
  detail::MarkRange(table, 'A', 'F', CC_HEX_LETTER);
  detail::MarkRange(table, 'a', 'f', CC_HEX_LETTER);
  detail::Mark(table, "\t\n\r ", CC_BLANK);
  detail::Mark(table, "\n\r", CC_LINE_BREAK);
  detail::Mark(table, ";.[]{}(),?:~", CC_PUNCTUATOR);
  detail::Mark(table, "|^&=!<>*%+-", CC_OPERATOR);
  return table;
}();

static_assert(kCharClass['@'] == CC_NAME_START);
static_assert(kCharClass['7'] == (CC_DIGIT | CC_NAME_PART));
static_assert(kCharClass['e'] == (CC_NAME_START | CC_NAME_PART | CC_HEX_LETTER));
static_assert(kCharClass['\n'] == (CC_BLANK | CC_LINE_BREAK));
static_assert(kCharClass[0] == 0 && kCharClass['#'] == 0 && kCharClass['\\'] == 0 && kCharClass[0xE9] == 0);

constexpr uint8_t ClassOf(uint32_t c) { return c < 256 ? kCharClass[c] : 0; }

// What the start state does with a character; every character has exactly one action.
enum StartAction : uint8_t {
  START_SKIP,
  START_NAME,
  START_BLANK,
  START_SLASH,
  START_QUOTE,
  START_ZERO,
  START_DIGIT,
  START_PUNCTUATOR,
  START_OPERATOR,
  START_BACKQUOTE,  // opens a template
};

inline constexpr std::array<uint8_t, 256> kStartAction = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    uint8_t cls = kCharClass[c];
    uint8_t action = START_SKIP;
    if (cls & CC_NAME_START) {
      action = START_NAME;
    } else if (cls & CC_BLANK) {
      action = START_BLANK;
    } else if (c == '/') {
      action = START_SLASH;
    } else if (c == '"' || c == '\'') {
      action = START_QUOTE;
    } else if (c == '`') {
      action = START_BACKQUOTE;
    } else if (c == '0') {
      action = START_ZERO;
    } else if (cls & CC_DIGIT) {
      action = START_DIGIT;
    } else if (cls & CC_PUNCTUATOR) {
      action = START_PUNCTUATOR;
    } else if (cls & CC_OPERATOR) {
      action = START_OPERATOR;
    }
    table[c] = action;
  }
  return table;
}();

}  // namespace zema

// Operator assembly by longest match, as one table generated from the operator table and the two
// markers that hide scripts in HTML comments: for each text held so far and each next character, the
// step to take. A text is held while it is the start of a longer operator or of a marker; otherwise the
// longest operator is emitted (with the next character when that makes it, else the held text alone),
// and a held text that is no operator ("<!", "<!-") is emitted one character at a time. "<!--" always
// opens a line comment; "-->" vanishes, but only once "<!--" has been seen, so "--" is held only then.
//
// Thread safety: constant data only.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "lexer/char_class.h"
#include "lexer/lexer_tables.h"
#include "stream/token_codes.h"

namespace zema {

// The one-character operator code of every punctuator start character.
inline constexpr std::array<TokenCode, 128> kSingleCode = [] {
  std::array<TokenCode, 128> table{};
  for (int c = 0; c < 128; ++c) {
    char text[1] = {static_cast<char>(c)};
    table[c] = LookupOperatorText(std::string_view(text, 1));
  }
  return table;
}();

inline constexpr std::string_view HTML_MARKER_OPEN = "<!--";
inline constexpr std::string_view HTML_MARKER_CLOSE = "-->";

enum OperatorStepKind : uint8_t {
  OP_HOLD,             // hold the text with the next character (Held)
  OP_EMIT_TAKEN,       // emit Code, the next character included
  OP_EMIT_GIVEN_BACK,  // emit Code, the held text's; the next character is read again
  OP_EMIT_SINGLY,      // emit each held character alone; the next character is read again
  OP_MARKER_OPEN,      // "<!--": a line comment follows, and "-->" now vanishes
  OP_MARKER_CLOSE,     // "-->": nothing is emitted
};

struct OperatorStep {
  uint8_t Kind;
  uint8_t Held;  // OP_HOLD: the index of the new held text
  TokenCode Code;
};

namespace detail {

// The texts that can be held: every operator character alone, and every proper start of a longer
// operator or marker that begins with one.
inline constexpr size_t MAX_HELD_TEXTS = 32;

struct HeldTexts {
  std::array<std::string_view, MAX_HELD_TEXTS> Texts{};
  size_t Count = 0;

  constexpr int Find(std::string_view text) const {
    for (size_t i = 0; i < Count; ++i) {
      if (Texts[i] == text) return static_cast<int>(i);
    }
    return -1;
  }
  constexpr void Add(std::string_view text) {
    if (Find(text) < 0) Texts[Count++] = text;
  }
};

inline constexpr std::array<std::string_view, 2> kHtmlMarkers = {HTML_MARKER_OPEN, HTML_MARKER_CLOSE};

constexpr bool StartsOperator(char c) { return (kCharClass[static_cast<uint8_t>(c)] & CC_OPERATOR) != 0; }

inline constexpr HeldTexts kHeldTexts = [] {
  HeldTexts held;
  for (int c = 0; c < 128; ++c) {
    if (!StartsOperator(static_cast<char>(c))) continue;
    for (const LexicalRow& row : kOperatorRows) {
      if (row.Text[0] == c) held.Add(row.Text.substr(0, 1));
    }
  }
  auto addStarts = [&held](std::string_view text) {
    if (!StartsOperator(text[0])) return;
    for (size_t n = 2; n < text.size(); ++n) held.Add(text.substr(0, n));
  };
  for (const LexicalRow& row : kOperatorRows) addStarts(row.Text);
  for (std::string_view marker : kHtmlMarkers) addStarts(marker);
  return held;
}();

// The characters that can continue a held text, each with its column; column 0 stands for all others.
inline constexpr std::array<uint8_t, 256> kOperatorColumn = [] {
  std::array<uint8_t, 256> column{};
  uint8_t next = 1;
  auto mark = [&column, &next](std::string_view text) {
    for (size_t i = 1; i < text.size(); ++i) {
      const auto c = static_cast<uint8_t>(text[i]);
      if (column[c] == 0) column[c] = next++;
    }
  };
  for (const LexicalRow& row : kOperatorRows) {
    if (StartsOperator(row.Text[0])) mark(row.Text);
  }
  for (std::string_view marker : kHtmlMarkers) mark(marker);
  return column;
}();

inline constexpr size_t OPERATOR_COLUMNS = [] {
  uint8_t most = 0;
  for (uint8_t c : kOperatorColumn) most = c > most ? c : most;
  return size_t{most} + 1;
}();

// One character of each column (a character of column 0 cannot continue any held text).
inline constexpr std::array<char, OPERATOR_COLUMNS> kColumnChar = [] {
  std::array<char, OPERATOR_COLUMNS> chars{};
  for (int c = 0; c < 256; ++c) {
    if (kOperatorColumn[c] != 0) chars[kOperatorColumn[c]] = static_cast<char>(c);
  }
  return chars;
}();

constexpr bool IsStartOfLonger(std::string_view text, std::string_view longer) {
  return longer.size() > text.size() && longer.substr(0, text.size()) == text;
}

constexpr OperatorStep StepOf(std::string_view held, int column, bool htmlCommentSeen) {
  const TokenCode heldCode = LookupOperatorText(held);
  const OperatorStep otherwise =
      heldCode != TOKEN_NONE ? OperatorStep{OP_EMIT_GIVEN_BACK, 0, heldCode} : OperatorStep{OP_EMIT_SINGLY, 0, 0};
  if (column == 0 || held.size() >= OPERATOR_MAX_LENGTH) return otherwise;
  char text[OPERATOR_MAX_LENGTH] = {};
  for (size_t i = 0; i < held.size(); ++i) text[i] = held[i];
  text[held.size()] = kColumnChar[column];
  const std::string_view extended(text, held.size() + 1);
  if (extended == HTML_MARKER_OPEN) return {OP_MARKER_OPEN, 0, 0};
  if (htmlCommentSeen && extended == HTML_MARKER_CLOSE) return {OP_MARKER_CLOSE, 0, 0};
  bool longer = IsStartOfLonger(extended, HTML_MARKER_OPEN) ||
                (htmlCommentSeen && IsStartOfLonger(extended, HTML_MARKER_CLOSE));
  for (const LexicalRow& row : kOperatorRows) longer = longer || IsStartOfLonger(extended, row.Text);
  if (longer) return {OP_HOLD, static_cast<uint8_t>(kHeldTexts.Find(extended)), 0};
  const TokenCode code = LookupOperatorText(extended);
  if (code != TOKEN_NONE) return {OP_EMIT_TAKEN, 0, code};
  return otherwise;
}

}  // namespace detail

inline constexpr size_t HELD_OPERATOR_TEXTS = detail::kHeldTexts.Count;

// kOperatorSteps[htmlCommentSeen][held text][column of the next character].
inline constexpr auto kOperatorSteps = [] {
  std::array<std::array<std::array<OperatorStep, detail::OPERATOR_COLUMNS>, HELD_OPERATOR_TEXTS>, 2> steps{};
  for (int seen = 0; seen < 2; ++seen) {
    for (size_t held = 0; held < HELD_OPERATOR_TEXTS; ++held) {
      for (size_t column = 0; column < detail::OPERATOR_COLUMNS; ++column) {
        steps[seen][held][column] =
            detail::StepOf(detail::kHeldTexts.Texts[held], static_cast<int>(column), seen != 0);
      }
    }
  }
  return steps;
}();

// The held text of each operator start character alone.
inline constexpr std::array<uint8_t, 256> kHeldOfFirst = [] {
  std::array<uint8_t, 256> first{};
  for (int c = 0; c < 256; ++c) {
    if (kCharClass[c] & CC_OPERATOR) {
      const char text[1] = {static_cast<char>(c)};
      first[c] = static_cast<uint8_t>(detail::kHeldTexts.Find(std::string_view(text, 1)));
    }
  }
  return first;
}();

constexpr std::string_view HeldText(uint8_t held) { return detail::kHeldTexts.Texts[held]; }

// The step from held text held with the next character c (any 16-bit character).
constexpr OperatorStep NextOperatorStep(bool htmlCommentSeen, uint8_t held, uint32_t c) {
  return kOperatorSteps[htmlCommentSeen][held][c < 256 ? detail::kOperatorColumn[c] : 0];
}

static_assert(detail::kHeldTexts.Count < detail::MAX_HELD_TEXTS);
static_assert([] {
  for (int c = 0; c < 256; ++c) {
    if ((kCharClass[c] & CC_OPERATOR) && detail::kHeldTexts.Texts[kHeldOfFirst[c]].size() != 1) return false;
  }
  return true;
}(), "every operator character is a held text of its own");
static_assert(NextOperatorStep(false, kHeldOfFirst['-'], '-').Kind == OP_EMIT_TAKEN);
static_assert(NextOperatorStep(true, kHeldOfFirst['-'], '-').Kind == OP_HOLD);
static_assert(NextOperatorStep(false, kHeldOfFirst['<'], '!').Kind == OP_HOLD);
static_assert(NextOperatorStep(false, kHeldOfFirst['='], 'x').Code == 0x1007);
static_assert(NextOperatorStep(false, NextOperatorStep(false, kHeldOfFirst['>'], '>').Held, '>').Kind == OP_HOLD);

// The first two characters of an operator, settled in one table step where the pair alone decides,
// for the scan of runs: the code to emit, with OP_PAIR_TAKES_NEXT when the second character belongs
// to it, or OP_PAIR_UNDECIDED where assembly must go on. "--" counts as undecided whether or not
// "<!--" was seen, so that the table need not depend on it.
inline constexpr uint16_t OP_PAIR_UNDECIDED = 0;
inline constexpr uint16_t OP_PAIR_TAKES_NEXT = 0x8000;

inline constexpr auto kOperatorPairs = [] {
  std::array<std::array<uint16_t, detail::OPERATOR_COLUMNS>, HELD_OPERATOR_TEXTS> pairs{};
  for (size_t held = 0; held < HELD_OPERATOR_TEXTS; ++held) {
    if (detail::kHeldTexts.Texts[held].size() != 1) continue;
    for (size_t column = 0; column < detail::OPERATOR_COLUMNS; ++column) {
      const OperatorStep step = kOperatorSteps[true][held][column];
      pairs[held][column] = step.Kind == OP_EMIT_TAKEN        ? static_cast<uint16_t>(step.Code | OP_PAIR_TAKES_NEXT)
                            : step.Kind == OP_EMIT_GIVEN_BACK ? step.Code
                                                              : OP_PAIR_UNDECIDED;
    }
  }
  return pairs;
}();

// The pair entry of operator start character c followed by the character next (any 16-bit value).
constexpr uint16_t OperatorPair(uint32_t c, uint32_t next) {
  return kOperatorPairs[kHeldOfFirst[c & 0xFFu]][next < 256 ? detail::kOperatorColumn[next] : 0];
}

static_assert(OperatorPair('&', '&') == (0x1008 | OP_PAIR_TAKES_NEXT));
static_assert(OperatorPair('=', 'x') == 0x1007);
static_assert(OperatorPair('-', '-') == OP_PAIR_UNDECIDED);

}  // namespace zema

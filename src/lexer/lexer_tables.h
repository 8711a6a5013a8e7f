// The lexer's constant tables: the 64 keywords and 48 operators with their codes and per-length
// indexes, the identifier hash (CRC-32/JAMCRC, one table step per character) and the mapping of a hash
// to an identifier code with the caller's sorted list of known hashes.
//
// Thread safety: constant data and pure functions; callable from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "lexer/lexer_paths.h"
#include "stream/token_codes.h"

namespace zema {

struct LexicalRow {
  std::string_view Text;
  TokenCode Code;
};

// Rows of one text length: Count rows from First on.
struct LengthIndex {
  uint8_t First;
  uint8_t Count;
};

inline constexpr uint32_t KEYWORD_MIN_LENGTH = 2;
inline constexpr uint32_t KEYWORD_MAX_LENGTH = 12;
inline constexpr uint32_t OPERATOR_MAX_LENGTH = 4;

// Ordered by length, then by byte value; a keyword's code is 0x8000 plus its row number.
inline constexpr std::array<std::string_view, 64> kKeywordTexts = {
    "do", "if", "in",
    "@if", "for", "int", "new", "try", "var",
    "@end", "@set", "byte", "case", "char", "else", "enum", "goto", "long", "null", "this", "true", "void",
    "with",
    "@elif", "break", "catch", "class", "const", "false", "final", "float", "short", "super", "throw", "while",
    "@cc_on", "delete", "double", "export", "import", "native", "public", "return", "static", "switch",
    "throws", "typeof",
    "boolean", "default", "extends", "finally", "package", "private",
    "abstract", "continue", "debugger", "function", "volatile",
    "interface", "protected", "transient",
    "implements", "instanceof",
    "synchronized",
};

// Grouped by length (24, 18, 5, 1 rows); order within a group is free because the texts are distinct.
inline constexpr std::array<LexicalRow, 48> kOperatorRows = {{
    {"+", 0x1000}, {"-", 0x1001}, {"*", 0x1002}, {"/", 0x1003}, {"%", 0x1004}, {"=", 0x1007},
    {"!", 0x100A}, {"&", 0x100B}, {"|", 0x100C}, {"^", 0x100D}, {"~", 0x100E}, {">", 0x1021},
    {"<", 0x1023}, {"?", 0x1025}, {":", 0x1026}, {",", 0x1100}, {";", 0x1101}, {"{", 0x1102},
    {"}", 0x1103}, {"(", 0x1104}, {")", 0x1105}, {"[", 0x1106}, {"]", 0x1107}, {".", 0x1108},
    {"++", 0x1005}, {"--", 0x1006}, {"&&", 0x1008}, {"||", 0x1009}, {"<<", 0x100F}, {">>", 0x1010},
    {"+=", 0x1012}, {"-=", 0x1013}, {"*=", 0x1014}, {"/=", 0x1015}, {"%=", 0x1016}, {"&=", 0x1017},
    {"|=", 0x1018}, {"^=", 0x1019}, {"==", 0x101D}, {"!=", 0x101E}, {">=", 0x1022}, {"<=", 0x1024},
    {">>>", 0x1011}, {"<<=", 0x101A}, {">>=", 0x101B}, {"===", 0x101F}, {"!==", 0x1020},
    {">>>=", 0x101C},
}};

namespace detail {

template <size_t N, typename TextOf>
constexpr std::array<LengthIndex, N> BuildLengthIndex(size_t rows, TextOf textOf) {
  std::array<LengthIndex, N> index{};
  for (size_t i = rows; i-- > 0;) {
    size_t length = textOf(i).size();
    index[length].First = static_cast<uint8_t>(i);
    index[length].Count = static_cast<uint8_t>(index[length].Count + 1);
  }
  return index;
}

// A text of up to 16 ASCII bytes packed into two words, byte i at bits 8*(i mod 8) of word i/8, so
// that one keyword comparison is two integer compares.
struct PackedText {
  uint64_t Low;
  uint64_t High;
  constexpr bool operator==(const PackedText&) const = default;
};

// Packs length characters; false when one is above 0xFF, since no table row can then match.
template <typename Char>
constexpr bool PackChars(const Char* chars, size_t length, PackedText* packed) {
  *packed = {0, 0};
  for (size_t i = 0; i < length; ++i) {
    uint64_t c = static_cast<std::make_unsigned_t<Char>>(chars[i]);
    if (c > 0xFF) return false;
    if (i < 8) {
      packed->Low |= c << (8 * i);
    } else {
      packed->High |= c << (8 * (i - 8));
    }
  }
  return true;
}

constexpr PackedText Pack(std::string_view text) {
  PackedText packed{0, 0};
  PackChars(text.data(), text.size(), &packed);
  return packed;
}

}  // namespace detail

// The standard table of the reflected polynomial 0xEDB88320.
inline constexpr std::array<uint32_t, 256> kCrcTable = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
  }
  return table;
}();

inline constexpr uint32_t HASH_INITIAL = 0xFFFFFFFFu;

// One hash step; only the character's low 8 bits enter.
constexpr uint32_t HashStep(uint32_t hash, uint32_t character) {
  return (hash >> 8) ^ kCrcTable[(hash ^ character) & 0xFFu];
}



// The same hash several characters at a time (the usual slicing of the table): table k steps a byte
// that still has k bytes to go. Only for one-byte characters; equal to as many HashStep calls.
inline constexpr std::array<std::array<uint32_t, 256>, 8> kCrcSlices8 = [] {
  std::array<std::array<uint32_t, 256>, 8> slices{};
  slices[0] = kCrcTable;
  for (size_t k = 1; k < 8; ++k) {
    for (uint32_t i = 0; i < 256; ++i) slices[k][i] = (slices[k - 1][i] >> 8) ^ kCrcTable[slices[k - 1][i] & 0xFFu];
  }
  return slices;
}();

// Four hash steps with bytes b0 to b3, given as one little-endian word b0 | b1 << 8 | ...
constexpr uint32_t HashStep4(uint32_t hash, uint32_t word) {
  uint32_t x = hash ^ word;
  return kCrcSlices8[3][x & 0xFFu] ^ kCrcSlices8[2][(x >> 8) & 0xFFu] ^ kCrcSlices8[1][(x >> 16) & 0xFFu] ^
         kCrcSlices8[0][x >> 24];
}

// Eight hash steps with the bytes of one little-endian 64-bit word.
constexpr uint32_t HashStep8(uint32_t hash, uint64_t word) {
  uint32_t x = hash ^ static_cast<uint32_t>(word);
  uint32_t y = static_cast<uint32_t>(word >> 32);
  return kCrcSlices8[7][x & 0xFFu] ^ kCrcSlices8[6][(x >> 8) & 0xFFu] ^ kCrcSlices8[5][(x >> 16) & 0xFFu] ^
         kCrcSlices8[4][x >> 24] ^ kCrcSlices8[3][y & 0xFFu] ^ kCrcSlices8[2][(y >> 8) & 0xFFu] ^
         kCrcSlices8[1][(y >> 16) & 0xFFu] ^ kCrcSlices8[0][y >> 24];
}

// kZeroPrefixStart[k] is the state from which k zero bytes lead to HASH_INITIAL. A text of n <= 8
// characters, placed at the top of a word below 8 - n zero bytes, then hashes in one HashStep8 from
// kZeroPrefixStart[8 - n]: no loop whose trip count depends on the name. The zero-byte step is
// invertible because the top bytes of the table's entries are all different.
inline constexpr std::array<uint32_t, 9> kZeroPrefixStart = [] {
  std::array<uint8_t, 256> rowOfTopByte{};
  for (uint32_t i = 0; i < 256; ++i) rowOfTopByte[kCrcTable[i] >> 24] = static_cast<uint8_t>(i);
  std::array<uint32_t, 9> starts{};
  starts[0] = HASH_INITIAL;
  for (size_t k = 1; k < starts.size(); ++k) {
    uint32_t after = starts[k - 1];
    uint32_t row = rowOfTopByte[after >> 24];
    starts[k] = ((after ^ kCrcTable[row]) << 8) | row;
  }
  return starts;
}();

static_assert([] {
  std::array<bool, 256> seen{};
  for (uint32_t entry : kCrcTable) {
    if (seen[entry >> 24]) return false;
    seen[entry >> 24] = true;
  }
  return true;
}(), "the zero-byte step is invertible");
static_assert(HashStep(HashStep(kZeroPrefixStart[2], 0), 0) == HASH_INITIAL);
static_assert(HashStep8(kZeroPrefixStart[5], uint64_t{0x636261} << 40) ==
              HashStep(HashStep(HashStep(HASH_INITIAL, 'a'), 'b'), 'c'));
static_assert(HashStep8(HASH_INITIAL, 0x6867666564636261u) ==
              HashStep4(HashStep4(HASH_INITIAL, 0x64636261u), 0x68676665u));

static_assert(HashStep4(HASH_INITIAL, 0x64636261u) ==
              HashStep(HashStep(HashStep(HashStep(HASH_INITIAL, 'a'), 'b'), 'c'), 'd'));

inline constexpr std::array<LengthIndex, KEYWORD_MAX_LENGTH + 1> kKeywordIndex =
    detail::BuildLengthIndex<KEYWORD_MAX_LENGTH + 1>(kKeywordTexts.size(),
                                                     [](size_t i) { return kKeywordTexts[i]; });
inline constexpr std::array<LengthIndex, OPERATOR_MAX_LENGTH + 1> kOperatorIndex =
    detail::BuildLengthIndex<OPERATOR_MAX_LENGTH + 1>(kOperatorRows.size(),
                                                      [](size_t i) { return kOperatorRows[i].Text; });

inline constexpr std::array<detail::PackedText, 64> kKeywordPacked = [] {
  std::array<detail::PackedText, 64> packed{};
  for (size_t i = 0; i < kKeywordTexts.size(); ++i) packed[i] = detail::Pack(kKeywordTexts[i]);
  return packed;
}();

// The keyword code of a name given packed (detail::Pack layout), or 0. Lengths outside 2 to 12 never
// match. The lexer collects names in this form.
constexpr TokenCode LookupKeywordPacked(uint32_t length, detail::PackedText text) {
  if (length < KEYWORD_MIN_LENGTH || length > KEYWORD_MAX_LENGTH) return TOKEN_NONE;
  LengthIndex group = kKeywordIndex[length];
  for (uint32_t row = group.First; row < uint32_t{group.First} + group.Count; ++row) {
    if (kKeywordPacked[row] == text) return static_cast<TokenCode>(TOKEN_KEYWORD + row);
  }
  return TOKEN_NONE;
}

// A collision-free index of the keywords by their packed text, so that whether a name is a keyword
// does not wait for the name's hash: the slot is a multiply of the text the lexer has in registers
// anyway, and the slot holds the keyword's text (with its length in the top byte) and code, so one
// slot load and one comparison settle it. The result is LookupKeywordPacked's, since a hit compares
// the length and the whole text; an empty slot's code is 0. With LookupKeywordPacked in its place,
// bench/compare-builds --turns 40 gave 0.783 (every file 0.76 to 0.80).
inline constexpr uint32_t KEYWORD_SLOT_BITS = 9;

namespace detail {

// The key of a text of length characters: no keyword reaches the top byte of High.
constexpr PackedText KeywordKey(uint32_t length, PackedText text) {
  return {text.Low, text.High | (uint64_t{length} << 56)};
}

// Narrow targets (lexer_paths.h) fold the key's four 32-bit halves with 32-bit products instead of two
// 64-bit ones: for the 32-bit Windows build, bench/compare-builds OLD/bin/zema-lex.exe
// NEW/bin/zema-lex.exe --turns 40 gave 1.035 (1.030 to 1.047 per file; the build against itself 1.009).
constexpr uint32_t KeywordSlot(PackedText key, uint64_t multiplier) {
#if ZEMA_LEXER_NARROW
  const auto half = [](uint64_t word, int shift) { return static_cast<uint32_t>(word >> shift); };
  const uint32_t folded = (half(key.Low, 0) ^ (half(key.Low, 32) * 0x9E3779B9u)) ^
                          ((half(key.High, 0) ^ (half(key.High, 32) * 0x85EBCA6Bu)) * 0xC2B2AE35u);
  return (folded * static_cast<uint32_t>(multiplier)) >> (32 - KEYWORD_SLOT_BITS);
#else
  return static_cast<uint32_t>(((key.Low ^ (key.High * 0x9E3779B97F4A7C15u)) * multiplier) >>
                               (64 - KEYWORD_SLOT_BITS));
#endif
}

// The first multiplier of a fixed odd sequence that gives every keyword its own slot; 0 if none does.
constexpr uint64_t FindKeywordMultiplier() {
  uint64_t candidate = 0x2545F4914F6CDD1Du;
  for (int attempt = 0; attempt < 4096; ++attempt) {
    candidate = candidate * 6364136223846793005u + 1442695040888963407u;
    const uint64_t multiplier = candidate | 1u;
    std::array<bool, 1u << KEYWORD_SLOT_BITS> used{};
    bool clash = false;
    for (size_t row = 0; row < kKeywordTexts.size() && !clash; ++row) {
      const uint32_t slot =
          KeywordSlot(KeywordKey(static_cast<uint32_t>(kKeywordTexts[row].size()), kKeywordPacked[row]), multiplier);
      clash = used[slot];
      used[slot] = true;
    }
    if (!clash) return multiplier;
  }
  return 0;
}

}  // namespace detail

inline constexpr uint64_t KEYWORD_SLOT_MULTIPLIER = detail::FindKeywordMultiplier();
static_assert(KEYWORD_SLOT_MULTIPLIER != 0, "some multiplier separates all keywords");

// Each slot's key, {0, 0} when empty, and code, TOKEN_NONE when empty. A name's key never equals a
// keyword's unless it is that keyword, since the key holds the length; a name longer than 12
// characters has length 0 and may meet only an empty slot.
inline constexpr size_t KEYWORD_SLOTS = size_t{1} << KEYWORD_SLOT_BITS;
inline constexpr std::array<detail::PackedText, KEYWORD_SLOTS> kKeywordSlotKeys = [] {
  std::array<detail::PackedText, KEYWORD_SLOTS> keys{};
  for (size_t row = 0; row < kKeywordTexts.size(); ++row) {
    const detail::PackedText key =
        detail::KeywordKey(static_cast<uint32_t>(kKeywordTexts[row].size()), kKeywordPacked[row]);
    keys[detail::KeywordSlot(key, KEYWORD_SLOT_MULTIPLIER)] = key;
  }
  return keys;
}();
inline constexpr std::array<TokenCode, KEYWORD_SLOTS> kKeywordSlotCodes = [] {
  std::array<TokenCode, KEYWORD_SLOTS> codes{};
  for (size_t row = 0; row < kKeywordTexts.size(); ++row) {
    const detail::PackedText key =
        detail::KeywordKey(static_cast<uint32_t>(kKeywordTexts[row].size()), kKeywordPacked[row]);
    codes[detail::KeywordSlot(key, KEYWORD_SLOT_MULTIPLIER)] = static_cast<TokenCode>(TOKEN_KEYWORD + row);
  }
  return codes;
}();

// As LookupKeywordPacked, without its per-length scan and branches. A length of 0 (a name longer than
// 12 characters, whose text may be anything) never matches.
constexpr TokenCode LookupKeywordSlotted(uint32_t length, detail::PackedText text) {
  const detail::PackedText key = detail::KeywordKey(length, text);
  const uint32_t slot = detail::KeywordSlot(key, KEYWORD_SLOT_MULTIPLIER);
  // One test of both words, so that the compiler selects rather than branches on each word.
  const uint64_t differ = (kKeywordSlotKeys[slot].Low ^ key.Low) | (kKeywordSlotKeys[slot].High ^ key.High);
  // A mask rather than a condition: whether a name is a keyword is unpredictable, and the compiler
  // turns the condition into a branch.
  const auto hit = static_cast<uint16_t>(0u - static_cast<uint32_t>(differ == 0));
  return static_cast<TokenCode>(kKeywordSlotCodes[slot] & hit);
}

// The code of the operator or punctuator text, or 0; compares only rows of the text's length.
constexpr TokenCode LookupOperatorText(std::string_view text) {
  if (text.empty() || text.size() > OPERATOR_MAX_LENGTH) return TOKEN_NONE;
  LengthIndex group = kOperatorIndex[text.size()];
  for (uint32_t row = group.First; row < uint32_t{group.First} + group.Count; ++row) {
    if (kOperatorRows[row].Text == text) return kOperatorRows[row].Code;
  }
  return TOKEN_NONE;
}

// The text of a keyword, operator or punctuator code; empty for any other code.
constexpr std::string_view KeywordText(TokenCode code) {
  if (code < TOKEN_KEYWORD || code > TOKEN_KEYWORD_LAST) return {};
  return kKeywordTexts[code - TOKEN_KEYWORD];
}
constexpr std::string_view OperatorText(TokenCode code) {
  for (const LexicalRow& row : kOperatorRows) {
    if (row.Code == code) return row.Text;
  }
  return {};
}

// length characters of 16 bits each; a character above 0xFF never matches. 0 if none.
[[nodiscard]] TokenCode LookupKeyword(uint32_t length, const uint16_t* chars);
[[nodiscard]] TokenCode LookupOperator(uint32_t length, const uint16_t* chars);

// Search by halving in list (count entries sorted ascending, unsigned); false for a count of 0 or less.
[[nodiscard]] bool IsKnownIdentifier(int32_t count, const uint32_t* list, uint32_t hash);

// With h the hash's low 14 bits: known gives 0x8000|h, or 0x8100|h when h is below 0x100 (never a
// keyword code); unknown gives 0xC000|h.
constexpr TokenCode IdentifierCode(uint32_t hash, bool known) {
  uint32_t h = hash & 0x3FFFu;
  if (!known) return static_cast<TokenCode>(TOKEN_IDENT | h);
  return static_cast<TokenCode>(h >= 0x100 ? (0x8000u | h) : (0x8100u | h));
}

// The identifier hash of a whole text (no final inversion).
constexpr uint32_t IdentifierHash(std::string_view text) {
  uint32_t hash = HASH_INITIAL;
  for (char c : text) hash = HashStep(hash, static_cast<uint8_t>(c));
  return hash;
}

// After these codes a "/" is a division sign; after every other code (0 at the start, keywords,
// literals other than numbers, and every operator or punctuator but ")") it opens a regular expression.
// The lexer has only the previous token to go on: no parser tells it where an expression is due.
constexpr bool SlashIsDivisionAfter(TokenCode prev) {
  const TokenKind kind = KindOfCode(prev);
  return prev == TOKEN_PUNCT_CLOSE_PAREN || kind == TokenKind::Number || kind == TokenKind::Ident ||
         kind == TokenKind::KnownIdent;
}

}  // namespace zema

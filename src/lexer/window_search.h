// Searches in the lexer's one-byte input window: the end of a run of one character class, the next
// character that ends a string, regular-expression or comment body, the close of a block comment, the
// class masks of a word (WORD_BYTES long), and the copy of a whole window. Each has a vector form, sixteen bytes a
// step, and a scalar form with the same results; lexer_paths.h says which one is built.
//
// The window is padded: it holds FILL_MARK at index fill and at least 16 readable bytes behind it (stale
// or zero), so the vector forms may read past the filled part; what they find there is capped at fill.
//
// Thread safety: constant data and pure functions.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "lexer/char_class.h"
#include "lexer/lexer_paths.h"

#if ZEMA_LEXER_VECTOR
#include <emmintrin.h>
#endif
#if ZEMA_LEXER_WIDE
#include <atomic>
#include <immintrin.h>
#include <string_view>
#endif

namespace zema {

inline constexpr uint32_t WINDOW_SIZE = 256;
// The byte stored behind the filled part of a one-byte window: an operator character, so no class of
// run goes on over it.
inline constexpr uint8_t FILL_MARK = '=';

// Characters that end a run inside a string, regular expression or comment, one flag per run kind.
enum StopFlag : uint8_t {
  STOP_DOUBLE_QUOTED = 1 << 0,  // closing quote, backslash, line break
  STOP_SINGLE_QUOTED = 1 << 1,
  STOP_REGEX = 1 << 2,          // "/", backslash, line break
  STOP_LINE = 1 << 3,           // line break
  STOP_STAR = 1 << 4,           // "*"
  STOP_TEMPLATE = 1 << 5,       // backquote, backslash, "$"
};

inline constexpr std::array<uint8_t, 256> kStop = [] {
  std::array<uint8_t, 256> table{};
  table['"'] = STOP_DOUBLE_QUOTED;
  table['\''] = STOP_SINGLE_QUOTED;
  table['\\'] = STOP_DOUBLE_QUOTED | STOP_SINGLE_QUOTED | STOP_REGEX | STOP_TEMPLATE;
  table['`'] = table['$'] = STOP_TEMPLATE;
  table['\n'] = table['\r'] = STOP_DOUBLE_QUOTED | STOP_SINGLE_QUOTED | STOP_REGEX | STOP_LINE;
  table['/'] = STOP_REGEX;
  table['*'] = STOP_STAR;
  return table;
}();

// Bit masks of one word of the window, bit i for byte i: name characters, digits, and symbols
// (printable ASCII that is no name character). Everything else starts no token.
struct WordMasks {
  WordMask Name, Digit, Symbol;
};

#if ZEMA_LEXER_WIDE
// What the word scan needs to know of a byte, as flags: name characters and digits, operator and
// punctuator characters, and the other printable ASCII characters, which the state machine takes
// (quotes, "/", the backquote, "@", and "#" and the backslash, which start no token). Blanks, control
// characters and bytes above 0x7F have none.
enum ByteClass : uint8_t {
  BC_NAME = 1 << 0,
  BC_DIGIT = 1 << 1,
  BC_OPERATOR = 1 << 2,
  BC_PUNCTUATOR = 1 << 3,
  BC_TAKE = 1 << 4,
};
inline constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const uint8_t cls = kCharClass[c];
    uint8_t flags = 0;
    if (cls & CC_NAME_PART) flags |= BC_NAME;
    if (cls & CC_DIGIT) flags |= BC_DIGIT;
    if (cls & CC_OPERATOR) flags |= BC_OPERATOR;
    if (cls & CC_PUNCTUATOR) flags |= BC_PUNCTUATOR;
    if (c >= 0x21 && c <= 0x7E && !(cls & (CC_NAME_PART | CC_OPERATOR | CC_PUNCTUATOR))) flags |= BC_TAKE;
    table[c] = flags;
  }
  return table;
}();

// The class masks of a window, one word (WORD_BYTES bytes) each, bit i of word k for byte
// k * WORD_BYTES + i; no bit at fill or beyond.
inline constexpr uint32_t WINDOW_WORDS = WINDOW_SIZE / WORD_BYTES;
struct WindowClasses {
  WordMask Name[WINDOW_WORDS], Digit[WINDOW_WORDS], Operator[WINDOW_WORDS], Punctuator[WINDOW_WORDS],
      Take[WINDOW_WORDS];
};

#endif

inline namespace ZEMA_LEXER_PATHS {
namespace search {

#if ZEMA_LEXER_VECTOR
// The characters of one kStop flag, repeated where a flag has fewer than four.
struct StopChars {
  __m128i A, B, C, D;
};
inline StopChars StopCharsOf(uint8_t mask) {
  auto all = [](char c) { return _mm_set1_epi8(c); };
  switch (mask) {
    case STOP_DOUBLE_QUOTED:
      return {all('"'), all('\\'), all('\n'), all('\r')};
    case STOP_SINGLE_QUOTED:
      return {all('\''), all('\\'), all('\n'), all('\r')};
    case STOP_REGEX:
      return {all('/'), all('\\'), all('\n'), all('\r')};
    case STOP_LINE:
      return {all('\n'), all('\r'), all('\n'), all('\r')};
    case STOP_TEMPLATE:
      return {all('`'), all('\\'), all('$'), all('$')};
    default:  // STOP_STAR
      return {all('*'), all('*'), all('*'), all('*')};
  }
}

// 0xFF in each byte x in [low, low + count): x + (0x80 - low), taken as signed, lies below count - 0x80.
inline __m128i InRange(__m128i bytes, uint8_t low, int count) {
  return _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(count - 0x80)),
                        _mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - low))));
}

// 0xFF in each byte that is a TAB, LF, CR or space.
inline __m128i BlankMask(__m128i bytes) {
  auto is = [bytes](char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
  return _mm_or_si128(_mm_or_si128(is(' '), is('\t')), _mm_or_si128(is('\n'), is('\r')));
}

// 0xFF in each byte that is a digit.
inline __m128i DigitMask(__m128i bytes) { return InRange(bytes, '0', 10); }

// 0xFF in each byte that is a letter, a digit, "_" or "$".
inline __m128i NamePartMask(__m128i bytes) {
  const __m128i isLetter = InRange(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), 'a', 26);  // only letters fold
  const __m128i isMark =
      _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('_')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('$')));
  return _mm_or_si128(_mm_or_si128(isLetter, DigitMask(bytes)), isMark);
}
#else
enum WordClass : uint8_t { WC_NAME = 1, WC_DIGIT = 2, WC_SYMBOL = 4 };
inline constexpr std::array<uint8_t, 256> kWordClass = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const uint8_t cls = kCharClass[c];
    if (cls & CC_NAME_PART) table[c] |= WC_NAME;
    if (cls & CC_DIGIT) table[c] |= WC_DIGIT;
    if (c >= 0x21 && c <= 0x7E && !(cls & CC_NAME_PART)) table[c] |= WC_SYMBOL;
  }
  return table;
}();
#endif

}  // namespace search

// The index of the first character from pos on with a flag of mask in kStop, or fill when there is none
// before it.
inline uint32_t FindStop(const uint8_t* window, uint32_t pos, uint32_t fill, uint8_t mask) {
#if ZEMA_LEXER_VECTOR
  const search::StopChars stops = search::StopCharsOf(mask);
  while (pos < fill) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + pos));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, stops.A), _mm_cmpeq_epi8(bytes, stops.B)),
                                     _mm_or_si128(_mm_cmpeq_epi8(bytes, stops.C), _mm_cmpeq_epi8(bytes, stops.D)));
    const uint32_t found = static_cast<uint32_t>(_mm_movemask_epi8(hit));
    if (found != 0) {
      pos += static_cast<uint32_t>(std::countr_zero(found));
      return pos < fill ? pos : fill;
    }
    pos += 16;
  }
  return fill;
#else
  while (pos < fill && !(kStop[window[pos]] & mask)) ++pos;
  return pos;
#endif
}

// The index of the "*" of the first "*/" from index from on whose "/" lies before fill, or fill when
// there is none. The vector form finds the pairs sixteen positions a step, past the "*" that begins each
// line of a documentation comment.
inline uint32_t FindCommentClose(const uint8_t* window, uint32_t from, uint32_t fill) {
#if ZEMA_LEXER_VECTOR
  const __m128i star = _mm_set1_epi8('*');
  const __m128i slash = _mm_set1_epi8('/');
  for (uint32_t pos = from; pos < fill; pos += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + pos));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + pos + 1));
    const uint32_t found = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, star), _mm_cmpeq_epi8(next, slash))));
    if (found != 0) {
      const uint32_t at = pos + static_cast<uint32_t>(std::countr_zero(found));
      return at + 1 < fill ? at : fill;
    }
  }
  return fill;
#else
  for (uint32_t pos = from; pos + 1 < fill; ++pos) {
    if (window[pos] == '*' && window[pos + 1] == '/') return pos;
  }
  return fill;
#endif
}

// The end of the run of characters of class kClass (CC_NAME_PART or CC_BLANK) from index from on, at
// most fill. REQUIRES: from <= fill, and FILL_MARK at fill.
template <uint8_t kClass>
inline uint32_t ClassRunEnd(const uint8_t* window, uint32_t from, uint32_t fill) {
  static_assert(kClass == CC_NAME_PART || kClass == CC_BLANK);
  static_assert(!(kCharClass[FILL_MARK] & (CC_NAME_PART | CC_BLANK)));
  uint32_t pos = from;
#if ZEMA_LEXER_VECTOR
  // No branch per character, and one loop exit for runs of up to 16 characters. FILL_MARK at fill
  // ends every run, so fill itself is not tested.
  (void)fill;
  for (;;) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + pos));
    const __m128i in = kClass == CC_BLANK ? search::BlankMask(bytes) : search::NamePartMask(bytes);
    const uint32_t other = ~static_cast<uint32_t>(_mm_movemask_epi8(in)) & 0xFFFFu;
    if (other != 0) return pos + static_cast<uint32_t>(std::countr_zero(other));
    pos += 16;
  }
#else
  while (pos < fill && (kCharClass[window[pos]] & kClass)) ++pos;
  return pos;
#endif
}

// The masks of the WORD_BYTES bytes at bytes, with no bit at index valid or beyond (valid up to
// WORD_BYTES).
inline WordMasks ComputeWordMasks(const uint8_t* bytes, uint32_t valid) {
  WordMask name = 0;
  WordMask digit = 0;
  WordMask symbol = 0;
#if ZEMA_LEXER_VECTOR
  for (uint32_t k = 0; k < WORD_BYTES / 16; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k));
    const __m128i isDigit = search::DigitMask(v);
    const __m128i isName = search::NamePartMask(v);
    const __m128i isSymbol = _mm_andnot_si128(isName, search::InRange(v, 0x21, 0x7F - 0x21));
    name |= WordMask{static_cast<uint32_t>(_mm_movemask_epi8(isName))} << (16 * k);
    digit |= WordMask{static_cast<uint32_t>(_mm_movemask_epi8(isDigit))} << (16 * k);
    symbol |= WordMask{static_cast<uint32_t>(_mm_movemask_epi8(isSymbol))} << (16 * k);
  }
#else
  for (uint32_t i = 0; i < WORD_BYTES; ++i) {
    const uint8_t cls = search::kWordClass[bytes[i]];
    name |= static_cast<WordMask>(cls & search::WC_NAME) << i;
    digit |= static_cast<WordMask>((cls & search::WC_DIGIT) >> 1) << i;
    symbol |= static_cast<WordMask>((cls & search::WC_SYMBOL) >> 2) << i;
  }
#endif
  const WordMask kept = valid >= WORD_BYTES ? ~WordMask{0} : (WordMask{1} << valid) - 1;
  return WordMasks{name & kept, digit & kept, symbol & kept};
}

#if ZEMA_LEXER_WIDE
// Clears the bits of out at fill and beyond.
inline void ClearPastFill(uint32_t fill, WindowClasses* out) {
  const uint32_t words = (fill + WORD_BYTES - 1) / WORD_BYTES;
  if (fill % WORD_BYTES != 0) {
    const WordMask kept = (WordMask{1} << (fill % WORD_BYTES)) - 1;
    const uint32_t k = words - 1;
    out->Name[k] &= kept;
    out->Digit[k] &= kept;
    out->Operator[k] &= kept;
    out->Punctuator[k] &= kept;
    out->Take[k] &= kept;
  }
  for (uint32_t k = words; k < WINDOW_WORDS; ++k) {
    out->Name[k] = out->Digit[k] = out->Operator[k] = out->Punctuator[k] = out->Take[k] = 0;
  }
}

namespace search {

// Nibble tables for the AVX2 form: a byte's low-nibble entry and high-nibble entry share a bit where
// it is an operator character (OPERATOR_BITS) or a punctuator (PUNCTUATOR_BITS). Each bit stands for
// the characters of one high nibble, or two, and a set of low nibbles.
struct NibbleBit {
  uint8_t Bit;
  std::string_view Chars;
};
inline constexpr NibbleBit kNibbleBits[] = {
    {1 << 0, "!%&*+-"}, {1 << 1, "(),."}, {1 << 2, "<=>"}, {1 << 3, ":;?"},
    {1 << 4, "[]{}"},   {1 << 5, "~"},    {1 << 6, "^"},   {1 << 7, "|"},
};
inline constexpr uint8_t OPERATOR_BITS = 1 << 0 | 1 << 2 | 1 << 6 | 1 << 7;
inline constexpr uint8_t PUNCTUATOR_BITS = 1 << 1 | 1 << 3 | 1 << 4 | 1 << 5;
// [0] by low nibble, [1] by high nibble.
inline constexpr std::array<std::array<uint8_t, 16>, 2> kNibbleTables = [] {
  std::array<std::array<uint8_t, 16>, 2> tables{};
  for (const NibbleBit& entry : kNibbleBits) {
    for (char c : entry.Chars) {
      tables[0][static_cast<uint8_t>(c) & 0xF] |= entry.Bit;
      tables[1][static_cast<uint8_t>(c) >> 4] |= entry.Bit;
    }
  }
  return tables;
}();
// The tables give each byte exactly its classes.
static_assert([] {
  for (int c = 0; c < 256; ++c) {
    const uint8_t both = c < 128 ? kNibbleTables[0][c & 0xF] & kNibbleTables[1][c >> 4] : 0;
    if (((both & OPERATOR_BITS) != 0) != ((kByteClass[c] & BC_OPERATOR) != 0)) return false;
    if (((both & PUNCTUATOR_BITS) != 0) != ((kByteClass[c] & BC_PUNCTUATOR) != 0)) return false;
  }
  return true;
}());

}  // namespace search

// The class masks of the window's first fill bytes, for the AVX2 form of the word scan: operators and
// punctuators by two nibble lookups, 32 bytes a step. REQUIRES: the processor has the form
// (ChosenWordScanForm).
[[gnu::target(ZEMA_LEXER_AVX2_TARGET)]] inline void ClassifyWindowAvx2(const uint8_t* window, uint32_t fill,
                                                                       WindowClasses* out) {
  static_assert(WORD_BYTES == 64);
  const __m256i lowTable = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(search::kNibbleTables[0].data())));
  const __m256i highTable = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(search::kNibbleTables[1].data())));
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i zero = _mm256_setzero_si256();
  const uint32_t words = (fill + WORD_BYTES - 1) / WORD_BYTES;
  for (uint32_t k = 0; k < words; ++k) {
    WordMask name = 0, digit = 0, op = 0, punct = 0, take = 0;
    for (uint32_t j = 0; j < 2; ++j) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + k * WORD_BYTES + 32 * j));
      // x in [low, low + count): x + (0x80 - low), taken as signed, lies below count - 0x80.
      const __m256i isDigit = _mm256_cmpgt_epi8(_mm256_set1_epi8(10 - 0x80), _mm256_add_epi8(v, _mm256_set1_epi8(0x80 - '0')));
      const __m256i isLetter = _mm256_cmpgt_epi8(
          _mm256_set1_epi8(26 - 0x80), _mm256_add_epi8(_mm256_or_si256(v, _mm256_set1_epi8(0x20)), _mm256_set1_epi8(0x80 - 'a')));
      const __m256i isMark =
          _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('_')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('$')));
      const __m256i isName = _mm256_or_si256(_mm256_or_si256(isLetter, isDigit), isMark);
      const __m256i isPrintable =
          _mm256_cmpgt_epi8(_mm256_set1_epi8(0x7F - 0x21 - 0x80), _mm256_add_epi8(v, _mm256_set1_epi8(0x80 - 0x21)));
      // Bytes above 0x7F: their high nibble's entry is 0.
      const __m256i both = _mm256_and_si256(_mm256_shuffle_epi8(lowTable, _mm256_and_si256(v, nibble)),
                                            _mm256_shuffle_epi8(highTable, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
      const __m256i notOp = _mm256_cmpeq_epi8(_mm256_and_si256(both, _mm256_set1_epi8(search::OPERATOR_BITS)), zero);
      const __m256i notPunct =
          _mm256_cmpeq_epi8(_mm256_and_si256(both, _mm256_set1_epi8(search::PUNCTUATOR_BITS)), zero);
      const __m256i isTake = _mm256_andnot_si256(isName, _mm256_and_si256(isPrintable, _mm256_and_si256(notOp, notPunct)));
      const uint32_t shift = 32 * j;
      name |= WordMask{static_cast<uint32_t>(_mm256_movemask_epi8(isName))} << shift;
      digit |= WordMask{static_cast<uint32_t>(_mm256_movemask_epi8(isDigit))} << shift;
      op |= WordMask{~static_cast<uint32_t>(_mm256_movemask_epi8(notOp))} << shift;
      punct |= WordMask{~static_cast<uint32_t>(_mm256_movemask_epi8(notPunct))} << shift;
      take |= WordMask{static_cast<uint32_t>(_mm256_movemask_epi8(isTake))} << shift;
    }
    out->Name[k] = name;
    out->Digit[k] = digit;
    out->Operator[k] = op;
    out->Punctuator[k] = punct;
    out->Take[k] = take;
  }
  ClearPastFill(fill, out);
}

// The same for the AVX-512 form: a byte's flags by one permute of kByteClass's first 128 entries, 64
// bytes a step (bytes above 0x7F get none). REQUIRES: the processor has the form.
[[gnu::target(ZEMA_LEXER_AVX512_TARGET)]] inline void ClassifyWindowAvx512(const uint8_t* window, uint32_t fill,
                                                                           WindowClasses* out) {
  static_assert(WORD_BYTES == 64);
  const __m512i low = _mm512_loadu_si512(kByteClass.data());
  const __m512i high = _mm512_loadu_si512(kByteClass.data() + 64);
  const uint32_t words = (fill + WORD_BYTES - 1) / WORD_BYTES;
  for (uint32_t k = 0; k < words; ++k) {
    const __m512i v = _mm512_loadu_si512(window + k * WORD_BYTES);
    const __m512i cls = _mm512_maskz_permutex2var_epi8(~_mm512_movepi8_mask(v), low, v, high);
    out->Name[k] = _mm512_test_epi8_mask(cls, _mm512_set1_epi8(BC_NAME));
    out->Digit[k] = _mm512_test_epi8_mask(cls, _mm512_set1_epi8(BC_DIGIT));
    out->Operator[k] = _mm512_test_epi8_mask(cls, _mm512_set1_epi8(BC_OPERATOR));
    out->Punctuator[k] = _mm512_test_epi8_mask(cls, _mm512_set1_epi8(BC_PUNCTUATOR));
    out->Take[k] = _mm512_test_epi8_mask(cls, _mm512_set1_epi8(BC_TAKE));
  }
  ClearPastFill(fill, out);
}

// LimitWordScanForm's limit (lexer.h). ZEMA_WORD_SCAN_LIMIT sets it for a whole build, to measure a
// narrower form on a processor that has a wider one.
#ifndef ZEMA_WORD_SCAN_LIMIT
#define ZEMA_WORD_SCAN_LIMIT WORD_SCAN_AVX512
#endif
inline std::atomic<uint8_t> wordScanLimit{ZEMA_WORD_SCAN_LIMIT};

// The widest form this processor runs (and whose registers its system keeps), within the limit.
inline WordScanForm ChosenWordScanForm() {
  const uint8_t limit = wordScanLimit.load(std::memory_order_relaxed);
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
                    __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  if (avx2 && limit >= WORD_SCAN_AVX512 && __builtin_cpu_supports("avx512f") &&
      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
      __builtin_cpu_supports("avx512vbmi2")) {
    return WORD_SCAN_AVX512;
  }
  return avx2 && limit >= WORD_SCAN_AVX2 ? WORD_SCAN_AVX2 : WORD_SCAN_BASELINE;
}
#endif

// count bytes from source into window. The vector form copies a whole window sixteen bytes a step: with
// memcpy for it, bench/compare-builds --turns 100 gave 0.972 (every file below 1; the build against
// itself 1.003).
inline void CopyIntoWindow(uint8_t* window, const uint8_t* source, uint32_t count) {
#if ZEMA_LEXER_VECTOR
  if (count == WINDOW_SIZE) {
    for (uint32_t at = 0; at < WINDOW_SIZE; at += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(window + at),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at)));
    }
    return;
  }
#endif
  std::memcpy(window, source, count);
}

}  // namespace ZEMA_LEXER_PATHS
}  // namespace zema

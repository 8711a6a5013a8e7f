// The lexer's fast path for one-byte characters in the start state: names, punctuators and operators,
// a word of the window (WORD_BYTES long, lexer_paths.h) at a time. It takes tokens from a position on
// and hands back the position of the first character it did not take, in the start state still; the
// state machine takes that character and whatever follows until it is back in the start state. It
// states no lexical rule of its own: names are coded as the state machine codes them (window_names.h),
// operators are assembled by the same generated steps (operator_steps.h), and everything else is left
// to the states.
//
// It has three forms, which give the same tokens: the baseline form, in every build, and where the
// build and the processor have them (lexer_paths.h), the AVX2 and the AVX-512 forms, two passes over
// a window: the window is classified whole, then the tokens are coded word by word, each straight
// into its place in the writer's room.
//
// Thread safety: one instance per scan.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "lexer/char_class.h"
#include "lexer/operator_steps.h"
#include "lexer/window_names.h"
#include "lexer/window_search.h"
#include "stream/token_codes.h"
#include "stream/token_stream.h"

namespace zema {

// For the word scan's symbol loop, per character: in the low 16 bits its code when it is a token by itself
// there (punctuators, and operator characters whose next character is no operator character), else 0;
// SYMBOL_OPERATOR for an operator character; SYMBOL_TAKE for a character that TakeSymbol decides on
// (no code of its own: quotes, "/", "@", and the symbols that start no token).
inline constexpr uint32_t SYMBOL_OPERATOR = 1u << 16;
inline constexpr uint32_t SYMBOL_TAKE = 1u << 17;
inline constexpr std::array<uint32_t, 256> kSymbolInfo = [] {
  std::array<uint32_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const bool single = c < 128 && (kCharClass[c] & (CC_PUNCTUATOR | CC_OPERATOR));
    const TokenCode code = single ? kSingleCode[c] : TOKEN_NONE;
    table[c] = code;
    if (kCharClass[c] & CC_OPERATOR) table[c] |= SYMBOL_OPERATOR;
    if (code == TOKEN_NONE) table[c] |= SYMBOL_TAKE;
  }
  return table;
}();
static_assert([] {
  for (int c = 0; c < 128; ++c) {
    if ((kCharClass[c] & (CC_PUNCTUATOR | CC_OPERATOR)) && (kSymbolInfo[c] & SYMBOL_TAKE)) return false;
  }
  return true;
}(), "every punctuator and operator character has a one-character code");

#if ZEMA_LEXER_WIDE
// kSingleCode's low bytes, then its high bytes, for the AVX-512 form's byte permutes.
inline constexpr std::array<std::array<uint8_t, 128>, 2> kSingleCodeBytes = [] {
  std::array<std::array<uint8_t, 128>, 2> bytes{};
  for (size_t c = 0; c < 128; ++c) {
    bytes[0][c] = static_cast<uint8_t>(kSingleCode[c]);
    bytes[1][c] = static_cast<uint8_t>(kSingleCode[c] >> 8);
  }
  return bytes;
}();
#endif

inline namespace ZEMA_LEXER_PATHS {

class WordScan {
 public:
  // What a run reads and writes of the scan besides the window.
  struct Context {
    const NameCoder& Names;
    bool HtmlCommentSeen;
    TokenWriter& Writer;  // where the codes go
    TokenCode& PrevCode;  // the last code written
  };

  // The window was loaded again: the masks of its words are made again when needed.
  // The name cache is cleared and used from the second window on: a script of one window (most
  // attributes' and many blocks') does not pay for clearing it.
  void NewWindow() {
    MaskedWords = 0;
#if ZEMA_LEXER_WIDE
    Classified = false;
#endif
    if (WindowsSeen < 2 && ++WindowsSeen == 2) std::memset(CachedText, 0, sizeof CachedText);
  }

  // Tokens a word at a time: names, punctuators, operators and numbers, which make up most of a
  // script. Without this run, bench/compare-builds --turns 100 gave 0.945 (jquery 0.915, d3 0.895,
  // lodash 0.981; the build against itself 0.985 to 1.003 per file). The run stops at the first
  // character that the state machine must take: a string, a number with more to it than digits, a
  // slash, "@", or a name or operator that reaches the end of the window and may go on in the next.
  // The state stays the start state.
  // REQUIRES: pos < fill, in the start state. Returns the index of the first character not taken (fill
  // when the window is done).
  uint32_t Take(const uint8_t* window, uint32_t fill, uint32_t pos, const Context& context) {
#if ZEMA_LEXER_WIDE
    if (Form == WORD_SCAN_AVX512) return TakeAvx512(window, fill, pos, context);
    if (Form == WORD_SCAN_AVX2) return TakeAvx2(window, fill, pos, context);
#endif
    return TakeBaseline(window, fill, pos, context);
  }

 private:
  // The baseline form. Each word's bit masks give the tokens' starts; the symbols, the numbers, then
  // the names, are coded in loops of their own into a slot per position, and the slots are stored in
  // order (see TakeSymbol and NumberCode for where the run stops).
  [[gnu::always_inline]] uint32_t TakeBaseline(const uint8_t* window, uint32_t fill, uint32_t pos,
                                               const Context& context) {
    for (;;) {
      const uint32_t word = pos / WORD_BYTES;
      const uint32_t base = word * WORD_BYTES;
      const uint32_t at = pos % WORD_BYTES;
      if (!((MaskedWords >> word) & 1u)) {
        Masks[word] = ComputeWordMasks(window + base, fill - base);
        MaskedWords |= 1u << word;
      }
      const WordMasks masks = Masks[word];
      // A name character at pos starts a token whatever precedes it (a number may end right before);
      // so does one at the word's first bit, which only pos can be.
      const WordMask from = ~WordMask{0} << at;
      const WordMask starts = ((masks.Name & ~(masks.Name << 1)) | (masks.Name & (WordMask{1} << at))) & from;
      const WordMask symbols = masks.Symbol & from;
      TokenCode slot[WORD_BYTES];
      WordMask stop = 0;      // the bit of the first character not taken, 0 while there is none
      WordMask inside = 0;    // characters inside tokens taken, and characters that start none
      uint32_t next = base + WORD_BYTES;  // where the next word's turn begins
      for (WordMask rest = symbols; rest != 0; rest &= rest - 1) {
        const auto i = static_cast<uint32_t>(std::countr_zero(rest));
        const uint32_t p = base + i;
        const uint32_t c = window[p];
        const uint32_t info = kSymbolInfo[c];
        // One branch on the whole test: whether operator characters meet is unpredictable. At the end
        // of the window the next character is FILL_MARK.
        const uint32_t nextIsOperator = static_cast<uint32_t>(kCharClass[window[p + 1]] & CC_OPERATOR) << 9;
        static_assert(CC_OPERATOR << 9 == SYMBOL_OPERATOR);
        if ((info & (SYMBOL_TAKE | nextIsOperator)) == 0) {
          slot[i] = static_cast<TokenCode>(info);
          continue;
        }
        const Symbol token = TakeSymbol(window, fill, p, c, context.HtmlCommentSeen);
        if (token.End == p) {
          stop = WordMask{1} << i;
          break;
        }
        const WordMask covered = Below(token.End - base) & ~Below(i + 1);
        inside |= covered;
        rest &= ~covered;
        if (token.End > next) next = token.End;
        if (token.Code == TOKEN_NONE) {
          inside |= WordMask{1} << i;
          continue;
        }
        slot[i] = token.Code;
      }
      // Numbers, in a loop of their own before the names (a name stops the run only at the end of the
      // window, behind every number): their codes come with their records in the payload store, in
      // order. Only while the code store's room takes the word's codes, so that the codes and records go
      // in without a services call, as the state machine's would. A number that the state machine must
      // take stops the run.
      const WordMask numbers = starts & masks.Digit & ~inside & (stop - 1);
      if (numbers != 0) {
        const bool codeRoom = context.Writer.Room() >= WORD_BYTES;
        for (WordMask rest = numbers; rest != 0; rest &= rest - 1) {
          const auto i = static_cast<uint32_t>(std::countr_zero(rest));
          const TokenCode code = codeRoom ? NumberCode(window, fill, base, i, masks, context.Writer) : TOKEN_NONE;
          if (code == TOKEN_NONE) {
            stop = WordMask{1} << i;
            break;
          }
          slot[i] = code;
        }
      }
      for (WordMask rest = starts & ~masks.Digit & ~inside & (stop - 1); rest != 0; rest &= rest - 1) {
        const auto i = static_cast<uint32_t>(std::countr_zero(rest));
        const WordMask after = ~masks.Name & (~WordMask{0} << i);
        uint32_t end;
        if (after != 0) {
          end = base + static_cast<uint32_t>(std::countr_zero(after));
        } else {
          end = ClassRunEnd<CC_NAME_PART>(window, base + WORD_BYTES, fill);  // the name goes on in the next word
          next = end;
        }
        if (end >= fill) {  // it may go on in the next window
          stop = WordMask{1} << i;
          break;
        }
        slot[i] = NameCode(window, base + i, end, context.Names);
      }
      const WordMask taken = (starts | symbols) & ~inside & (stop - 1);
      if (taken != 0) {
        PutSlots(taken, slot, context.Writer);
        context.PrevCode = slot[WORD_BYTES - 1 - std::countl_zero(taken)];
      }
      if (stop != 0) return base + static_cast<uint32_t>(std::countr_zero(stop));
      if (next >= fill) return fill;
      pos = next;
    }
  }

#if ZEMA_LEXER_WIDE
  [[gnu::target(ZEMA_LEXER_AVX512_TARGET), gnu::noinline]] uint32_t TakeAvx512(const uint8_t* window, uint32_t fill,
                                                                              uint32_t pos, const Context& context) {
    return TakeWide<WORD_SCAN_AVX512>(window, fill, pos, context);
  }
  [[gnu::target(ZEMA_LEXER_AVX2_TARGET), gnu::noinline]] uint32_t TakeAvx2(const uint8_t* window, uint32_t fill,
                                                                          uint32_t pos, const Context& context) {
    return TakeWide<WORD_SCAN_AVX2>(window, fill, pos, context);
  }

  // The wide forms. The whole window is classified once (Classify): which bytes start a token that
  // a table codes (a name, a punctuator, an operator character alone), and which stop the run. Then,
  // a word at a time, every token from pos up to the first stop is coded straight into its place in
  // the writer's room, its index the count of tokens before it: the punctuators in one loop (AVX2) or
  // all at once (AVX-512, StoreSinglesAvx512), the names in another, with no branch on a token's kind
  // and no loop to put them in order. A stop that is an operator, a number of digits alone or a plain
  // string is taken here too, and the run goes on after it; the others are the state machine's.
  template <WordScanForm kForm>
  [[gnu::always_inline]] uint32_t TakeWide(const uint8_t* window, uint32_t fill, uint32_t pos, const Context& context) {
    if (!Classified) Classify<kForm>(window, fill);
    // A name character at pos starts a token whatever precedes it (a number may end right before).
    bool entered = true;
    for (;;) {
      const uint32_t word = pos / WORD_BYTES;
      const uint32_t base = word * WORD_BYTES;
      const WordMask from = ~WordMask{0} << (pos % WORD_BYTES);
      const WordMask forced = entered ? Classes.Name[word] & (WordMask{1} << (pos % WORD_BYTES)) : 0;
      const WordMask starts = (NameStarts[word] | forced) & from;
      WordMask stops = (Stops[word] | (starts & StartStops[word])) & from;
      const WordMask below = (stops & (WordMask{0} - stops)) - 1;  // everything when there is no stop
      WordMask singles = Singles[word] & from & below;
      WordMask meets = Meets[word] & from & below;
      WordMask numbers = starts & Classes.Digit[word] & below;
      WordMask names = starts & ~Classes.Digit[word] & below;
      WordMask tokens = singles | names | numbers | meets;
      uint32_t next = base + WORD_BYTES;  // where the next word's turn begins
      if (tokens != 0) {
        TokenWriter& writer = context.Writer;
        uint16_t local[WORD_BYTES];
        const bool inRoom = writer.Room() >= WORD_BYTES;
        uint16_t* const out = inRoom ? writer.RoomStart() : local;
        // Operators of more than one character, in order, before anything is stored: the characters
        // each takes after its first start no token. One that the state machine must take (the
        // markers, "<!", one that reaches the end of the window) becomes the stop.
        TokenCode operators[WORD_BYTES];
        for (WordMask rest = meets; rest != 0; rest &= rest - 1) {
          const auto i = static_cast<uint32_t>(std::countr_zero(rest));
          const Symbol token = TakeSymbol(window, fill, base + i, window[base + i], context.HtmlCommentSeen);
          if (token.End == base + i) {
            const WordMask cut = WordMask{1} << i;
            tokens &= cut - 1;
            stops = cut;
            break;
          }
          operators[i] = token.Code;
          const WordMask covered = Below(token.End - base) & ~Below(i + 1);
          tokens &= ~covered;
          rest &= ~covered;
          if (token.End > next) next = token.End;
        }
        singles &= tokens;
        meets &= tokens;
        numbers &= tokens;
        names &= tokens;
        if constexpr (kForm == WORD_SCAN_AVX512) {
          StoreSinglesAvx512(window + base, tokens, out);
        } else {
          for (WordMask rest = singles; rest != 0; rest &= rest - 1) {
            const auto i = static_cast<uint32_t>(std::countr_zero(rest));
            const uint32_t at = Count(tokens & ((rest & (WordMask{0} - rest)) - 1));
            out[at] = TokenWriter::Stored(kSingleCode[window[base + i] & 0x7Fu]);
          }
        }
        for (WordMask rest = meets; rest != 0; rest &= rest - 1) {
          const auto i = static_cast<uint32_t>(std::countr_zero(rest));
          out[Count(tokens & ((rest & (WordMask{0} - rest)) - 1))] = TokenWriter::Stored(operators[i]);
        }
        // Numbers in order, their records straight into the payload store (only while the room takes
        // the word's codes, so that no code goes through the stream before them). The first that is
        // not taken here becomes the stop: the tokens before it keep their places.
        if (numbers != 0) {
          WordMask cut = numbers & (WordMask{0} - numbers);
          if (inRoom) {
            for (WordMask rest = numbers; rest != 0; rest &= rest - 1) {
              const WordMask bit = rest & (WordMask{0} - rest);
              const TokenCode code = NumberCode(window, fill, base, static_cast<uint32_t>(std::countr_zero(rest)), writer);
              cut = code == TOKEN_NONE ? bit : 0;
              if (cut != 0) break;
              out[Count(tokens & (bit - 1))] = TokenWriter::Stored(code);
            }
          }
          if (cut != 0) {
            tokens &= cut - 1;
            names &= cut - 1;
            stops = cut;
          }
        }
        for (WordMask rest = names; rest != 0; rest &= rest - 1) {
          const auto i = static_cast<uint32_t>(std::countr_zero(rest));
          const uint32_t at = Count(tokens & ((rest & (WordMask{0} - rest)) - 1));
          const uint32_t first = base + i;
          out[at] = TokenWriter::Stored(NameCode(window, first, NameEnd(window, first, fill), context.Names));
        }
        const uint32_t count = Count(tokens);
        if (count != 0) {
          context.PrevCode = TokenWriter::Stored(out[count - 1]);
          if (inRoom) {
            writer.Advance(count);
          } else {
            for (uint32_t k = 0; k < count; ++k) writer.Put(TokenWriter::Stored(local[k]));
          }
        }
      }
      if (stops != 0) {
        const auto i = static_cast<uint32_t>(std::countr_zero(stops));
        const uint32_t p = base + i;
        const uint32_t c = window[p];
        const uint8_t cls = kByteClass[c];
        if (cls & BC_OPERATOR) {
          const Symbol token = TakeSymbol(window, fill, p, c, context.HtmlCommentSeen);
          if (token.End == p) return p;
          context.Writer.Put(token.Code);
          context.PrevCode = token.Code;
          pos = token.End;
        } else if (cls & BC_DIGIT) {
          // A number of digits alone, "0" or not beginning with one: the state machine's literal is the
          // same bytes. One with a ".", an exponent, a letter or a hex mark, an octal one ("0" first,
          // which an 8 or 9 ends), or one that reaches the end of the window, is the state machine's.
          const WordMask after = ~Classes.Name[word] & (~WordMask{0} << i);
          if (after == 0) return p;
          const auto end = static_cast<uint32_t>(std::countr_zero(after));
          const WordMask run = (~WordMask{0} << i) & ~(~WordMask{0} << end);
          if ((Classes.Digit[word] & run) != run || (c == '0' && end - i > 1) || base + end >= fill ||
              window[base + end] == '.') {
            return p;
          }
          context.Writer.PutPaddedLiteral(TOKEN_NUMBER, window + p, end - i);
          context.PrevCode = TOKEN_NUMBER;
          pos = base + end;
        } else if (c == '"' || c == '\'') {
          // A string whose first stop is its closing quote.
          const uint32_t close = FindStop(window, p + 1, fill, c == '"' ? STOP_DOUBLE_QUOTED : STOP_SINGLE_QUOTED);
          if (close >= fill || window[close] != c) return p;
          context.Writer.PutPaddedLiteral(TOKEN_STRING, window + p + 1, close - p - 1);
          context.PrevCode = TOKEN_STRING;
          pos = close + 1;
        } else {
          return p;
        }
        if (pos >= fill) return fill;
        entered = true;
        continue;
      }
      if (next >= fill) return fill;
      entered = next > base + WORD_BYTES;  // behind an operator that ends in the next word
      pos = next;
    }
  }

  // The window's classes, and from them, per word: the first characters of names (a name that goes on
  // from the word before starts none), the characters coded alone (punctuators, and operator
  // characters whose next character is no operator character), the operator characters followed by
  // another (Meets; one at the window's end counts as followed, as it may go on in the next window),
  // the stops (BC_TAKE's characters), and the name starts that stop (the characters of a name
  // that reaches the end of the window, which may go on in the next). NameBits holds the name mask as
  // little-endian bytes, for NameEnd.
  template <WordScanForm kForm>
  void Classify(const uint8_t* window, uint32_t fill) {
    if constexpr (kForm == WORD_SCAN_AVX512) {
      ClassifyWindowAvx512(window, fill, &Classes);
    } else {
      ClassifyWindowAvx2(window, fill, &Classes);
    }
    constexpr uint32_t top = WORD_BYTES - 1;
    for (uint32_t k = 0; k < WINDOW_WORDS; ++k) {
      const WordMask name = Classes.Name[k];
      const WordMask op = Classes.Operator[k];
      const WordMask nameBefore = (name << 1) | (k > 0 ? Classes.Name[k - 1] >> top : 0);
      WordMask opAfter = (op >> 1) | (k + 1 < WINDOW_WORDS ? Classes.Operator[k + 1] << top : 0);
      if ((fill - 1) / WORD_BYTES == k) opAfter |= WordMask{1} << ((fill - 1) % WORD_BYTES);
      NameStarts[k] = name & ~nameBefore;
      Singles[k] = Classes.Punctuator[k] | (op & ~opAfter);
      Stops[k] = Classes.Take[k];
      Meets[k] = op & opAfter;
      StartStops[k] = 0;
      std::memcpy(NameBits + k * sizeof(WordMask), &name, sizeof name);
    }
    // The name that reaches the end of the window, from its first character on.
    uint32_t first = fill;
    while (first > 0 && ((Classes.Name[(first - 1) / WORD_BYTES] >> ((first - 1) % WORD_BYTES)) & 1u)) --first;
    for (uint32_t p = first; p < fill; ++p) StartStops[p / WORD_BYTES] |= WordMask{1} << (p % WORD_BYTES);
    Classified = true;
  }

  // The end of the name that starts at first, from the name mask (x86-64: little-endian); the
  // window's end ends every name.
  uint32_t NameEnd(const uint8_t* window, uint32_t first, uint32_t fill) const {
    WordMask ahead;
    std::memcpy(&ahead, NameBits + first / 8, sizeof ahead);
    ahead >>= first % 8;
    const auto length = static_cast<uint32_t>(std::countr_zero(~ahead));
    if (length < WORD_BYTES - 7) return first + length;
    return ClassRunEnd<CC_NAME_PART>(window, first, fill);  // longer than the mask read
  }

  // The code of the number whose first digit is bit i of the word at base, with its record in the
  // payload store, or TOKEN_NONE with nothing written: NumberCode's numbers, from the window's classes.
  TokenCode NumberCode(const uint8_t* window, uint32_t fill, uint32_t base, uint32_t i, TokenWriter& writer) const {
    const uint32_t word = base / WORD_BYTES;
    return NumberCode(window, fill, base, i, WordMasks{Classes.Name[word], Classes.Digit[word], 0}, writer);
  }

  // One instruction in the wide forms, which are compiled with the bit-count instructions.
  [[gnu::always_inline]] static uint32_t Count(WordMask mask) {
    return static_cast<uint32_t>(__builtin_popcountll(mask));
  }

  // The one-character codes of the word's bytes, in order, of those at the bits of tokens: each
  // punctuator's code in its place, with no loop, and something in the place of each name, which the
  // name loop then stores over. REQUIRES: room for WORD_BYTES codes at out.
  [[gnu::target(ZEMA_LEXER_AVX512_TARGET)]] static void StoreSinglesAvx512(const uint8_t* bytes, WordMask tokens,
                                                                       uint16_t* out) {
    const __m512i v = _mm512_loadu_si512(bytes);
    const __m512i low = _mm512_permutex2var_epi8(_mm512_loadu_si512(kSingleCodeBytes[0].data()), v,
                                                 _mm512_loadu_si512(kSingleCodeBytes[0].data() + 64));
    const __m512i high = _mm512_permutex2var_epi8(_mm512_loadu_si512(kSingleCodeBytes[1].data()), v,
                                                  _mm512_loadu_si512(kSingleCodeBytes[1].data() + 64));
    const __m512i first = _mm512_or_si512(_mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xFF, low, 0)),
                                          _mm512_slli_epi16(_mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xFF, high, 0)), 8));
    const __m512i second =
        _mm512_or_si512(_mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xFF, low, 1)),
                        _mm512_slli_epi16(_mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xFF, high, 1)), 8));
    const auto firstHalf = static_cast<uint32_t>(tokens);
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi16(firstHalf, first));
    _mm512_storeu_si512(out + _mm_popcnt_u32(firstHalf),
                        _mm512_maskz_compress_epi16(static_cast<uint32_t>(tokens >> 32), second));
  }
#endif

  // The codes of slot at the positions of mask, in order (the baseline form).
  [[gnu::always_inline]] static void PutSlots(WordMask mask, const TokenCode* slot, TokenWriter& writer) {
    if (writer.Room() >= WORD_BYTES) {
      for (; mask != 0; mask &= mask - 1) writer.PutInRoom(slot[static_cast<uint32_t>(std::countr_zero(mask))]);
    } else {
      for (; mask != 0; mask &= mask - 1) writer.Put(slot[static_cast<uint32_t>(std::countr_zero(mask))]);
    }
  }

  // A token that the symbol loop cannot code from its first character alone. End is the
  // index behind it, or its first index when the state machine must take it; Code is TOKEN_NONE for a
  // character that starts no token.
  struct Symbol {
    uint32_t End;
    TokenCode Code;
  };

  // Taken here: an operator of more than one character that ends in the window, by the assembly's own
  // steps (the markers and "<!" are left to the state machine), and a character that starts no token. Everything else, literals, slashes and "@" among them, is the state
  // machine's.
  static Symbol TakeSymbol(const uint8_t* window, uint32_t fill, uint32_t p, uint32_t c, bool htmlCommentSeen) {
    const Symbol left{p, TOKEN_NONE};
    const uint8_t cls = kCharClass[c];
    if (cls & CC_OPERATOR) {  // the next character is an operator character too
      uint8_t held = kHeldOfFirst[c];
      for (uint32_t q = p + 1; q < fill; ++q) {
        const OperatorStep step = NextOperatorStep(htmlCommentSeen, held, window[q]);
        if (step.Kind == OP_HOLD) {
          held = step.Held;
        } else if (step.Kind == OP_EMIT_TAKEN) {
          return {q + 1, step.Code};
        } else if (step.Kind == OP_EMIT_GIVEN_BACK) {
          return {q, step.Code};
        } else {
          return left;  // the markers, and characters emitted singly
        }
      }
      return left;
    }
    if (kStartAction[c] == START_SKIP) return {p + 1, TOKEN_NONE};
    return left;
  }

  // The code of the name at window indexes first to end. Names of up to 8 characters (nearly all in
  // minified code, where a few one-letter names make up half of them) are looked up by their text in a
  // small cache of the scan's own before they are hashed: the code depends only on the text and the
  // scan's list of known hashes. bench/compare-builds --turns 30 gave 1.051 on the minified builds
  // and 1.018 on the plain ones (the build against itself 1.002); callgrind counted 18% fewer
  // instructions on d3.min.js, 15% on d3.js.
  [[gnu::always_inline]] TokenCode NameCode(const uint8_t* window, uint32_t first, uint32_t end,
                                            const NameCoder& names) {
    const uint32_t chars = end - first;
    if (chars > 8 || WindowsSeen < 2) return names.CodeOfRun(window, first, end);
    const uint64_t text = LoadLittle64(window + first) & kTextMasks[chars].Low;  // never 0: a name has no NUL
#if ZEMA_LEXER_NARROW
    const uint32_t slot = ((static_cast<uint32_t>(text) ^ static_cast<uint32_t>(text >> 32)) * 0x9E3779B1u) >>
                          (32 - NAME_CACHE_BITS);
#else
    const auto slot = static_cast<uint32_t>((text * 0x9E3779B97F4A7C15u) >> (64 - NAME_CACHE_BITS));
#endif
    if (CachedText[slot] == text) return CachedCode[slot];
    const TokenCode code = names.CodeOfRun(window, first, end);
    CachedText[slot] = text;
    CachedCode[slot] = code;
    return code;
  }

  // The code of the number whose first digit is bit i of the word at base, with its record in the
  // payload store; TOKEN_NONE, with nothing written, for the numbers the state machine takes. Taken
  // here are those whose end the number states see at once, within the word and the window: a "0" that
  // no name character follows (a "." ends it there), and up to 16 digits from "1" to "9" on that no
  // name character or "." follows. The window is padded (window_search.h): the text goes in as one
  // block of 16 bytes (TokenWriter::PutPaddedPayloadRecord).
  static TokenCode NumberCode(const uint8_t* window, uint32_t fill, uint32_t base, uint32_t i,
                              const WordMasks& masks, TokenWriter& writer) {
    const WordMask after = ~masks.Name & (~WordMask{0} << i);
    if (after == 0) return TOKEN_NONE;  // its name characters go on in the next word
    const auto endBit = static_cast<uint32_t>(std::countr_zero(after));
    const uint32_t first = base + i;
    const uint32_t end = base + endBit;
    if (end >= fill) return TOKEN_NONE;  // it may go on in the next window
    if (window[first] == '0') {
      if (endBit != i + 1) return TOKEN_NONE;
    } else if (endBit - i > 16 || window[end] == '.' || (~masks.Digit & Below(endBit) & ~Below(i)) != 0) {
      return TOKEN_NONE;
    }
    return writer.PutPaddedPayloadRecord(TOKEN_NUMBER, window + first, end - first);
  }

  static WordMask Below(uint32_t bit) { return bit >= WORD_BYTES ? ~WordMask{0} : (WordMask{1} << bit) - 1; }

  // Bit masks of the window's words, made when a word is first needed.
  WordMasks Masks[WINDOW_SIZE / WORD_BYTES] = {};
  uint32_t MaskedWords = 0;  // bit w set when Masks[w] holds the current window's word w
#if ZEMA_LEXER_WIDE
  // The wide forms' state: the form, the window's classes and what Classify makes of them.
  const WordScanForm Form = ChosenWordScanForm();
  bool Classified = false;
  WindowClasses Classes;
  WordMask NameStarts[WINDOW_WORDS], Singles[WINDOW_WORDS], Meets[WINDOW_WORDS], Stops[WINDOW_WORDS],
      StartStops[WINDOW_WORDS];
  uint8_t NameBits[WINDOW_SIZE / 8 + sizeof(WordMask)] = {};  // the bytes past the window stay 0
#endif
  // Names met, by the hash of their text: the text (0 for an empty slot) and its code; cleared when
  // the second window is loaded.
  static constexpr uint32_t NAME_CACHE_BITS = 8;
  uint32_t WindowsSeen = 0;  // counted up to 2
  uint64_t CachedText[1u << NAME_CACHE_BITS];
  TokenCode CachedCode[1u << NAME_CACHE_BITS];
  static_assert(WINDOW_SIZE / WORD_BYTES <= 32);
};

}  // namespace ZEMA_LEXER_PATHS
}  // namespace zema

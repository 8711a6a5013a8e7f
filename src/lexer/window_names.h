// Names read from the one-byte input window in whole words, and the code of a name. The window is
// padded (see window_search.h): 16 bytes can be loaded from any index of a name in it.
//
// Thread safety: pure functions.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "lexer/lexer_tables.h"
#include "stream/token_codes.h"

namespace zema {

inline uint32_t LoadLittle32(const uint8_t* bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    return word;
  } else {
    return bytes[0] | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
  }
}

inline uint64_t LoadLittle64(const uint8_t* bytes) {
  return LoadLittle32(bytes) | uint64_t{LoadLittle32(bytes + 4)} << 32;
}

// kTextMasks[n] keeps the first n bytes of a text loaded as two little-endian words (n up to 16).
inline constexpr std::array<detail::PackedText, 17> kTextMasks = [] {
  std::array<detail::PackedText, 17> masks{};
  for (uint32_t n = 0; n <= 16; ++n) {
    masks[n].Low = n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
    masks[n].High = n >= 16 ? ~uint64_t{0} : n > 8 ? (uint64_t{1} << (8 * (n - 8))) - 1 : 0;
  }
  return masks;
}();

// The hash and the packed text of the name at window indexes first to end (one-byte characters).
[[gnu::always_inline]] inline void NameOfRun(const uint8_t* window, uint32_t first, uint32_t end, uint32_t* hashOut,
                                             detail::PackedText* textOut) {
  const uint32_t chars = end - first;
  const uint64_t low = LoadLittle64(window + first);
  const uint64_t high = LoadLittle64(window + first + 8);
  uint32_t hash;
  if (chars <= 8) {
    // The name at the top of a word, below 8 - chars zero bytes: one slicing step, no loop.
    hash = HashStep8(kZeroPrefixStart[8 - chars], low << (8 * (8 - chars)));
  } else if (chars <= 16) {
    // The same with two words: the name at the top of 16 bytes, below 16 - chars zero bytes (the
    // bytes behind it shift out).
    const uint32_t shift = 8 * (16 - chars);
    const uint64_t top = (high << shift) | ((low >> 1) >> (63 - shift));
    hash = HashStep8(HashStep8(kZeroPrefixStart[16 - chars], low << shift), top);
  } else {
    hash = HASH_INITIAL;
    uint32_t p = first;
    for (; p + 4 <= end; p += 4) hash = HashStep4(hash, LoadLittle32(window + p));
    for (; p < end; ++p) hash = HashStep(hash, window[p]);
  }
  // The text from the same two word loads, masked to the name's length, instead of byte stores that
  // the keyword comparison would then have to wait for. A name longer than 12 characters gets length
  // 0, so what these hold for it does not matter.
  const uint32_t kept = chars < 16 ? chars : 16;
  textOut->Low = low & kTextMasks[kept].Low;
  textOut->High = high & kTextMasks[kept].High;
  *hashOut = hash;
}

// The code of a name from its length (0 for a name longer than 12 characters), its packed text and its
// hash, with the caller's list of known hashes.
struct NameCoder {
  const uint32_t* KnownHashes;
  int32_t KnownCount;

  // Both candidates are computed and one is selected, rather than branching on whether a name is a
  // keyword, which is unpredictable.
  TokenCode Code(uint32_t length, detail::PackedText text, uint32_t hash) const {
    const TokenCode keyword = LookupKeywordSlotted(length, text);
    const bool known = KnownCount > 0 && IsKnownIdentifier(KnownCount, KnownHashes, hash);
    const TokenCode identifier = IdentifierCode(hash, known);
    const auto none = static_cast<uint16_t>(0u - static_cast<uint32_t>(keyword == TOKEN_NONE));
    return static_cast<TokenCode>(keyword | (identifier & none));
  }

  // The code of the name at window indexes first to end.
  [[gnu::always_inline]] TokenCode CodeOfRun(const uint8_t* window, uint32_t first, uint32_t end) const {
    uint32_t hash;
    detail::PackedText text;
    NameOfRun(window, first, end, &hash, &text);
    const uint32_t chars = end - first;
    return Code(chars > KEYWORD_MAX_LENGTH ? 0 : chars, text, hash);
  }
};

}  // namespace zema

// UTF-8 and the wide forms (UTF-16 units, or whole code points where wchar_t holds one), converted in
// one place for the support library, the services and the tools. Decoding is strict: a byte sequence
// that is not a well-formed character is reported, never guessed at, so that a text which converts at
// all converts back to the same bytes. What a caller does with a malformed character (refuse the text,
// write U+FFFD) is its own rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>

namespace zema::text {

inline constexpr char32_t kReplacement = 0xFFFD;

// A Unicode scalar value: at most U+10FFFF and not a surrogate. Only these have a UTF-8 form.
[[nodiscard]] constexpr bool IsScalarValue(char32_t c) noexcept {
  return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Bytes of the UTF-8 form of the scalar value c.
[[nodiscard]] constexpr size_t Utf8Length(char32_t c) noexcept {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Writes the UTF-8 form of the scalar value c to out (room for 4 bytes); returns the bytes written.
size_t EncodeUtf8(char32_t c, char* out) noexcept;

// Decodes the character at the start of text (size bytes, size > 0) into *c and returns its length; 0
// when the bytes there are not a well-formed character: a stray continuation byte, an overlong form, a
// surrogate, a value above U+10FFFF, or a sequence cut short by the end or by a byte that does not
// continue it.
[[nodiscard]] size_t DecodeUtf8(const char* text, size_t size, char32_t* c) noexcept;

// The character at unit i of count UTF-16 units (unit(k) gives unit k), advancing i past it. A surrogate
// pair gives its code point; a lone surrogate comes back as itself, which is not a scalar value.
template <class UnitAt>
[[nodiscard]] char32_t NextUtf16(UnitAt unit, size_t count, size_t& i) noexcept {
  const char32_t first = unit(i++);
  if (first >= 0xD800 && first <= 0xDBFF && i < count) {
    const char32_t second = unit(i);
    if (second >= 0xDC00 && second <= 0xDFFF) {
      ++i;
      return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
    }
  }
  return first;
}

// The character at text[i] of count wide units, advancing i past it: UTF-16 where wchar_t has two
// bytes, one unit where it has four. A unit that is no scalar value comes back as itself.
[[nodiscard]] char32_t NextWide(const wchar_t* text, size_t count, size_t& i) noexcept;

// Wide units for the scalar value c: 2 for a surrogate pair where wchar_t has two bytes, else 1.
[[nodiscard]] constexpr size_t WideLength(char32_t c) noexcept {
  return sizeof(wchar_t) == 2 && c >= 0x10000 ? 2 : 1;
}

// Writes the scalar value c as WideLength(c) units to out; returns the units written.
size_t EncodeWide(char32_t c, wchar_t* out) noexcept;

}  // namespace zema::text

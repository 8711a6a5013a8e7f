/*
 * Converts one code point at a time to and from UTF-8 and wide text, where the size of wchar_t
 * decides between UTF-16 pairs and single units. The encoders do not check the room at out:
 * callers provide up to 4 bytes or 2 units.
 */
#include "text/utf_text.h"

namespace zema::text {

size_t EncodeUtf8(char32_t c, char* out) noexcept {
  auto* p = reinterpret_cast<unsigned char*>(out);
  switch (Utf8Length(c)) {
    case 1:
      p[0] = static_cast<unsigned char>(c);
      return 1;
    case 2:
      p[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
      p[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      return 2;
    case 3:
      p[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
      p[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      p[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      return 3;
    default:
      p[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
      p[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
      p[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      p[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      return 4;
  }
}

// REQUIRES: size is at least 1, as the lead byte is read before any check. Returns 0 for malformed
// or cut-off input and then leaves *c untouched.
size_t DecodeUtf8(const char* text, size_t size, char32_t* c) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char lead = p[0];
  size_t length;
  char32_t value;
  char32_t least;
  if (lead < 0x80) {
    *c = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1Fu;
    least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0Fu;
    least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07u;
    least = 0x10000;
  } else {
    return 0;
  }
  if (length > size) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (p[k] & 0x3Fu);
  }
  // Refuses overlong forms: C1 BF decodes to 0x7F, below the 0x80 that two bytes must reach.
  if (value < least || !IsScalarValue(value)) return 0;
  *c = value;
  return length;
}

// With a 4-byte wchar_t, count is not consulted, so i must be below it.
char32_t NextWide(const wchar_t* text, size_t count, size_t& i) noexcept {
  if constexpr (sizeof(wchar_t) == 2) {
    return NextUtf16([text](size_t k) { return static_cast<char32_t>(static_cast<uint16_t>(text[k])); },
                     count, i);
  } else {
    return static_cast<char32_t>(static_cast<uint32_t>(text[i++]));
  }
}

size_t EncodeWide(char32_t c, wchar_t* out) noexcept {
  if (WideLength(c) == 2) {
    // For 0x1F600 the difference is 0xF600, giving the pair 0xD83D and 0xDE00.
    out[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
    out[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    return 2;
  }
  out[0] = static_cast<wchar_t>(c);
  return 1;
}

}  // namespace zema::text

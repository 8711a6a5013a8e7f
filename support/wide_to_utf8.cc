#include "wide_to_utf8.h"

#include <cstdint>

namespace zema::support {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the character at text[i], advancing i past its units.
char32_t NextCharacter(const wchar_t* text, size_t count, size_t& i) noexcept {
  const auto unit = static_cast<uint32_t>(text[i++]);
  if constexpr (sizeof(wchar_t) == 2) {
    if (unit >= 0xD800 && unit <= 0xDBFF && i < count) {
      const auto low = static_cast<uint32_t>(text[i]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        ++i;
        return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      }
    }
  }
  if ((unit >= 0xD800 && unit <= 0xDFFF) || unit > 0x10FFFF) return kReplacement;
  return unit;
}

size_t EncodedLength(char32_t c) noexcept {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

}  // namespace

size_t Utf8Length(const wchar_t* text, size_t count) noexcept {
  size_t bytes = 0;
  for (size_t i = 0; i < count;) bytes += EncodedLength(NextCharacter(text, count, i));
  return bytes;
}

void WideToUtf8(const wchar_t* text, size_t count, char* out) noexcept {
  auto* p = reinterpret_cast<unsigned char*>(out);
  for (size_t i = 0; i < count;) {
    const char32_t c = NextCharacter(text, count, i);
    switch (EncodedLength(c)) {
      case 1:
        *p++ = static_cast<unsigned char>(c);
        break;
      case 2:
        *p++ = static_cast<unsigned char>(0xC0 | (c >> 6));
        *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        break;
      case 3:
        *p++ = static_cast<unsigned char>(0xE0 | (c >> 12));
        *p++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        break;
      default:
        *p++ = static_cast<unsigned char>(0xF0 | (c >> 18));
        *p++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
        *p++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        break;
    }
  }
  *p = 0;
}

}  // namespace zema::support

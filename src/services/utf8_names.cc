#include "services/utf8_names.h"

#include <cstdint>

namespace zema::posix {

static_assert(sizeof(WideChar) == 4, "off Windows a wide character holds a whole code point");

bool WideToUtf8(const WideChar* name, char* out, size_t capacity) {
  if (name == nullptr || capacity == 0) return false;
  size_t used = 0;
  for (; *name != 0; ++name) {
    const uint32_t c = static_cast<uint32_t>(*name);
    uint8_t bytes[4];
    size_t count;
    if (c < 0x80) {
      bytes[0] = static_cast<uint8_t>(c);
      count = 1;
    } else if (c < 0x800) {
      bytes[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
      bytes[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      count = 2;
    } else if (c < 0x10000) {
      if (c >= 0xD800 && c <= 0xDFFF) return false;
      bytes[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
      bytes[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      bytes[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      count = 3;
    } else if (c <= 0x10FFFF) {
      bytes[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
      bytes[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
      bytes[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      bytes[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      count = 4;
    } else {
      return false;
    }
    if (capacity - used <= count) return false;  // keep room for the terminator
    for (size_t i = 0; i < count; ++i) out[used++] = static_cast<char>(bytes[i]);
  }
  out[used] = 0;
  return true;
}

bool Utf8ToWide(const char* text, WideChar* out, size_t capacity) {
  if (text == nullptr || capacity == 0) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  size_t used = 0;
  while (*p != 0) {
    uint32_t c = *p++;
    int follow;
    uint32_t least;
    if (c < 0x80) {
      follow = 0;
      least = 0;
    } else if ((c & 0xE0) == 0xC0) {
      c &= 0x1F;
      follow = 1;
      least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      c &= 0x0F;
      follow = 2;
      least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      c &= 0x07;
      follow = 3;
      least = 0x10000;
    } else {
      return false;
    }
    for (int i = 0; i < follow; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) return false;  // also stops at the terminator
      c = (c << 6) | (*p & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    if (capacity - used <= 1) return false;
    out[used++] = static_cast<WideChar>(c);
  }
  out[used] = 0;
  return true;
}

}  // namespace zema::posix

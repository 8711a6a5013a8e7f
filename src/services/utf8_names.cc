/*
 * Both conversions go one code point at a time straight into out, so a refused name can leave an
 * unterminated part there.
 */
#include "services/utf8_names.h"

#include <cstring>

#include "text/utf_text.h"

namespace zema::posix {

static_assert(sizeof(WideChar) == 4, "off Windows a wide character holds a whole code point");

bool WideToUtf8(const WideChar* name, char* out, size_t capacity) {
  if (name == nullptr || capacity == 0) return false;
  size_t used = 0;
  for (; *name != 0; ++name) {
    const auto c = static_cast<char32_t>(*name);
    if (!text::IsScalarValue(c)) return false;
    // With capacity 4 and used 0, a 3-byte character fits and the terminator takes out[3]; a
    // 4-byte one is refused.
    if (capacity - used <= text::Utf8Length(c)) return false;  // keep room for the terminator
    used += text::EncodeUtf8(c, out + used);
  }
  out[used] = 0;
  return true;
}

bool Utf8ToWide(const char* utf8, WideChar* out, size_t capacity) {
  if (utf8 == nullptr || capacity == 0) return false;
  size_t left = std::strlen(utf8);
  size_t used = 0;
  while (left > 0) {
    char32_t c;
    const size_t length = text::DecodeUtf8(utf8, left, &c);
    // Zero must end the loop: left would never shrink.
    if (length == 0) return false;
    if (capacity - used <= 1) return false;
    out[used++] = static_cast<WideChar>(c);
    utf8 += length;
    left -= length;
  }
  out[used] = 0;
  return true;
}

}  // namespace zema::posix

#include "wide_to_utf8.h"

#include "text/utf_text.h"

namespace zema::support {
namespace {

// The character at text[i], advancing i; units that form no character stand for U+FFFD.
char32_t NextCharacter(const wchar_t* text, size_t count, size_t& i) noexcept {
  const char32_t c = text::NextWide(text, count, i);
  return text::IsScalarValue(c) ? c : text::kReplacement;
}

}  // namespace

size_t Utf8Length(const wchar_t* text, size_t count) noexcept {
  size_t bytes = 0;
  for (size_t i = 0; i < count;) bytes += text::Utf8Length(NextCharacter(text, count, i));
  return bytes;
}

void WideToUtf8(const wchar_t* text, size_t count, char* out) noexcept {
  for (size_t i = 0; i < count;) out += text::EncodeUtf8(NextCharacter(text, count, i), out);
  *out = 0;
}

}  // namespace zema::support

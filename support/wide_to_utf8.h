// Wide text (UTF-32 where wchar_t has 4 bytes, UTF-16 where it has 2) to UTF-8. Code units that do not
// form a character (lone surrogates, values above U+10FFFF) become U+FFFD.
#pragma once

#include <cstddef>
#include <cwchar>

namespace zema::support {

// Bytes that WideToUtf8 writes for count wide units, not counting the terminating NUL.
[[nodiscard]] size_t Utf8Length(const wchar_t* text, size_t count) noexcept;

// Writes Utf8Length(text, count) bytes and a NUL to out, which must have room for them.
void WideToUtf8(const wchar_t* text, size_t count, char* out) noexcept;

}  // namespace zema::support

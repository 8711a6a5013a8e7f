// File names cross the services table as wide texts (wchar_t, UTF-32 off Windows); the kernel takes
// bytes. These helpers convert between the two as UTF-8 without allocating: a name that does not fit the
// caller's buffer, or that is not a valid text, is refused.
#pragma once

#include <cstddef>

#include "services/system_services.h"

namespace zema::posix {

// Room for a path in bytes, terminator included (the kernel's limit).
inline constexpr size_t NARROW_NAME_CAPACITY = 4096;

// Writes name as UTF-8 with a terminating 0 into out (capacity bytes). False for a null name, a code
// point that is a surrogate or above U+10FFFF, or a result that does not fit.
[[nodiscard]] bool WideToUtf8(const WideChar* name, char* out, size_t capacity);

// Writes the UTF-8 text as wide characters with a terminating 0 into out (capacity characters). False for
// malformed UTF-8 (overlong forms, surrogates, truncated sequences) or a result that does not fit.
[[nodiscard]] bool Utf8ToWide(const char* text, WideChar* out, size_t capacity);

}  // namespace zema::posix

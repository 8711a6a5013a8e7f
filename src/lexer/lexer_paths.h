// Which form of the lexer's window searches a build holds: the SSE2 vector forms where the compiler
// targets SSE2, the scalar forms otherwise, or everywhere when ZEMA_SCALAR_PATHS is defined (the CMake
// option of that name, and the lexer tests' second build, which keep the scalar forms tested on every
// machine). The two give the same tokens.
//
// Everything whose code depends on the choice lives in the inline namespace ZEMA_LEXER_PATHS, so that a
// program may hold both builds (the test that compares them) without two definitions of one name.
#pragma once

#include <cstdint>

#if defined(__SSE2__) && !defined(ZEMA_SCALAR_PATHS)
#define ZEMA_LEXER_VECTOR 1
#define ZEMA_LEXER_PATHS vector_paths
#else
#define ZEMA_LEXER_VECTOR 0
#define ZEMA_LEXER_PATHS scalar_paths
#endif

namespace zema {

// The word of the window that the word scan (word_scan.h) takes at a time, one mask bit per byte: 64
// bytes where registers hold 64 bits, 32 bytes on 32-bit targets, where each 64-bit mask takes two
// registers and each count of its bits a call into the compiler's runtime. Both give the same tokens.
#if UINTPTR_MAX > 0xFFFFFFFFu
using WordMask = uint64_t;
#else
using WordMask = uint32_t;
#endif
inline constexpr uint32_t WORD_BYTES = sizeof(WordMask) * 8;

}  // namespace zema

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

// ZEMA_LEXER_NARROW is 1 on 32-bit targets, where a 64-bit value takes two registers and each 64-bit
// shift, bit count or product several instructions (a count even a call into the compiler's runtime):
// there the word scan's masks and the keyword slot's hash are computed in 32-bit words. Either way the
// tokens are the same. The word scan's 32-bit words, for the 32-bit Windows build: bench/compare-builds
// OLD/bin/zema-lex.exe NEW/bin/zema-lex.exe --turns 40 gave 1.22 (1.13 to 1.33 per file; the build
// against itself 1.009).
#if UINTPTR_MAX > 0xFFFFFFFFu
#define ZEMA_LEXER_NARROW 0
#else
#define ZEMA_LEXER_NARROW 1
#endif

namespace zema {

// The word of the window that the word scan (word_scan.h) takes at a time, one mask bit per byte.
#if ZEMA_LEXER_NARROW
using WordMask = uint32_t;
#else
using WordMask = uint64_t;
#endif
inline constexpr uint32_t WORD_BYTES = sizeof(WordMask) * 8;

}  // namespace zema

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

// ZEMA_LEXER_WIDE is 1 where the vector build also holds the word scan's wide forms for x86-64
// processors, chosen when a scan starts (word_scan.h): one for AVX2 with the bit-count instructions
// (a window classified 32 bytes a step by nibble lookups, a token's place in the writer's room
// counted with one instruction), and one for AVX-512 with byte permutes and compression (64 bytes a
// step, and every punctuator stored in its place at once). The baseline form gives the same tokens.
#if ZEMA_LEXER_VECTOR && !ZEMA_LEXER_NARROW && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(ZEMA_NO_WIDE_FORMS)
#define ZEMA_LEXER_WIDE 1
#define ZEMA_LEXER_AVX2_TARGET "avx2,popcnt,bmi,bmi2"
#define ZEMA_LEXER_AVX512_TARGET "avx2,avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt,bmi,bmi2"
#else
#define ZEMA_LEXER_WIDE 0
#endif

namespace zema {

// The word of the window that the word scan (word_scan.h) takes at a time, one mask bit per byte.
#if ZEMA_LEXER_NARROW
using WordMask = uint32_t;
#else
using WordMask = uint64_t;
#endif
inline constexpr uint32_t WORD_BYTES = sizeof(WordMask) * 8;

// The forms of the word scan, narrowest first: the baseline form is in every build, the others where
// ZEMA_LEXER_WIDE is 1 and the processor has them.
enum WordScanForm : uint8_t { WORD_SCAN_BASELINE, WORD_SCAN_AVX2, WORD_SCAN_AVX512 };

}  // namespace zema

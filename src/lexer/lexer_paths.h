// Which form of the lexer's window searches a build holds: the SSE2 vector forms where the compiler
// targets SSE2, the scalar forms otherwise, or everywhere when ZEMA_SCALAR_PATHS is defined (the CMake
// option of that name, and the lexer tests' second build, which keep the scalar forms tested on every
// machine). The two give the same tokens.
//
// Everything whose code depends on the choice lives in the inline namespace ZEMA_LEXER_PATHS, so that a
// program may hold both builds (the test that compares them) without two definitions of one name.
#pragma once

#if defined(__SSE2__) && !defined(ZEMA_SCALAR_PATHS)
#define ZEMA_LEXER_VECTOR 1
#define ZEMA_LEXER_PATHS vector_paths
#else
#define ZEMA_LEXER_VECTOR 0
#define ZEMA_LEXER_PATHS scalar_paths
#endif

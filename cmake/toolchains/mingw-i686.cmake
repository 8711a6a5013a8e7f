# Cross-build for 32-bit Windows with the MinGW-w64 compilers (POSIX thread model), running the
# resulting programs under Wine:
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ZEMA_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${ZEMA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEMA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEMA_MINGW_TRIPLET}-windres)
set(CMAKE_DLLTOOL ${ZEMA_MINGW_TRIPLET}-dlltool)

# SSE2 is the baseline processor (Pentium 4, Athlon 64 and later: every x86 processor that runs a
# supported Windows): the lexer's vector paths are compiled in, and floating point uses SSE registers
# rather than the x87 stack. Without these flags i686 code gets the scalar fallbacks only. 32-bit
# Windows callers align the stack to 4 bytes only, so functions that keep 16-byte vectors on the stack
# realign it themselves (with GCC's default of 16, a test program built with SSE2 crashed on exit).
set(ZEMA_WIN32_ARCH_FLAGS "-msse2 -mfpmath=sse -mincoming-stack-boundary=2")
set(CMAKE_C_FLAGS_INIT "${ZEMA_WIN32_ARCH_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${ZEMA_WIN32_ARCH_FLAGS}")

# Libraries, headers and packages come from the target's tree only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ZEMA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine, quietly, in a private prefix inside the build tree. The wrapper boots
# the prefix on first use.
set(CMAKE_CROSSCOMPILING_EMULATOR /bin/sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine-prefix)

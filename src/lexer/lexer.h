// The Lexer: one call turns the bytes of one script into a new TokenStream in a single forward pass,
// through a fixed 256-byte input window, in memory mode (bytes at input) or reader mode (input is a
// handle read through reader's FileSeek and FileRead), with one or two bytes per character. Every stream
// it returns ends with TOKEN_END. It never rejects a script; it returns null only when the stream cannot
// be created. The caller owns the stream and destroys it with DestroyTokenStream.
//
// Thread safety: no state outside the call; calls on different inputs may run at once.
#pragma once

#include <cstdint>

#include "lexer/lexer_paths.h"
#include "services/system_services.h"
#include "stream/token_stream.h"

namespace zema {

using LexerEntry = TokenStream*(ZEMA_CDECL*)(const SystemServices* services, const SystemServices* reader,
                                             void* input, uint32_t fromReader, uint32_t wide,
                                             uint32_t bigEndian, uint32_t startOffset, uint32_t byteCount,
                                             const uint32_t* knownHashes, int32_t knownCount);

inline namespace ZEMA_LEXER_PATHS {
// byteCount 0xFFFFFFFF in reader mode reads until FileRead returns 0.
TokenStream* ZEMA_CDECL Lexer(const SystemServices* services, const SystemServices* reader, void* input,
                              uint32_t fromReader, uint32_t wide, uint32_t bigEndian, uint32_t startOffset,
                              uint32_t byteCount, const uint32_t* knownHashes, int32_t knownCount);

// The widest form of the word scan (lexer_paths.h) that scans started from now on may take where the
// processor has it; at first the widest of all. The tests lower it to run each form beside the others.
void LimitWordScanForm(WordScanForm widest);
}  // namespace ZEMA_LEXER_PATHS

#if ZEMA_LEXER_VECTOR
// The scalar build's entry, for programs that link zema_lexer_scalar beside this build to compare the
// two (in a scalar build, scalar_paths::Lexer is Lexer itself).
namespace scalar_paths {
TokenStream* ZEMA_CDECL Lexer(const SystemServices* services, const SystemServices* reader, void* input,
                              uint32_t fromReader, uint32_t wide, uint32_t bigEndian, uint32_t startOffset,
                              uint32_t byteCount, const uint32_t* knownHashes, int32_t knownCount);
}  // namespace scalar_paths
#endif

inline constexpr uint32_t LEX_UNBOUNDED = 0xFFFFFFFFu;

}  // namespace zema

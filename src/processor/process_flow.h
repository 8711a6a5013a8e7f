// The processing of one script block by a session: the host's policy, the size limit and the scan
// flag, narrowing of UTF-16 blocks, the lexer, the scanners, and blanking the block in the document.
//
// One call owns the narrow copy, the token stream (with its spill files) and the scan contexts for its
// duration and gives them all back before it returns, also when std::bad_alloc leaves it.
//
// Thread safety: no lock. One call at a time per session; calls on sessions of one processor may run
// at once as long as its scanner list does not change meanwhile.
#pragma once

#include <cstdint>

#include "processor/script_session.h"
#include "zema/host_interfaces.h"

namespace zema {

// Whether the host wants content of category removed: IsCategoryBlocked, overruled when the first
// exemption record (only the first) has the category's bit. Both host operations are always called.
[[nodiscard]] bool IsBlockedByPolicy(HostContext* host, int32_t category);

// Processes the block of length bytes at start in document. False when the session has no host, and
// when a block to be scanned could not be read whole (no token stream, or one that lost data: memory
// or a spill file failed) and nothing was found in what was read; the block is then left unchanged.
// True otherwise, whatever was found or changed. A negative start or length is never read or scanned (the policy
// still applies). Throws std::bad_alloc after giving back everything the call held.
[[nodiscard]] bool ProcessBlock(SessionObject& session, ScriptDocument* document, int32_t start,
                                int32_t length, uint32_t flags);

}  // namespace zema

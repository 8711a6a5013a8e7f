// Handing a block's string literals to the host's scanners, and reporting detections to the host.
//
// ScanStrings gives every attached ScannerPlugin a fresh ScanContext for the block, passes each
// non-empty TOKEN_STRING payload (string and regular-expression literals) to every context until one
// answers SCAN_STOP, then asks the contexts in order for a detection and reports the first. Every
// context is released before it returns, also when an allocation failure leaves it.
//
// Thread safety: runs on the calling thread; reads the processor's scanner list without a lock, so
// AttachScanners and DetachScanners must not overlap it.
#pragma once

#include <cstdint>

#include "processor/script_session.h"
#include "stream/token_stream.h"
#include "zema/host_interfaces.h"

namespace zema {

struct LiteralScan {
  bool Reported = false;  // a detection was reported to the session's host
  // Every literal of the block reached the scanners: false when the stream lost data while it was
  // written or a literal could not be read back (memory or a spill file failed), so that nothing found
  // means only that nothing was found in what could be read.
  bool Complete = true;
};

// Nothing reported, with nothing called, when the session has no host or no processor. stream may be
// null (no tokens; the contexts are still asked). A token that cannot be read is skipped and makes the
// scan incomplete. Throws std::bad_alloc (a literal buffer, the context list, the name copy) after
// releasing every context it created.
[[nodiscard]] LiteralScan ScanStrings(const SessionObject& session, TokenStream* stream);

// Calls host->ReportDetection(1, category, label, name). An empty (or null) label becomes the
// category's default label, which is empty for codes without one; a null name is sent as "".
// Throws std::bad_alloc when the label cannot be copied.
void ReportToHost(const char* name, HostContext* host, int32_t category, const char* label);

}  // namespace zema

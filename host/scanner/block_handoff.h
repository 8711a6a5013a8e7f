// How a block reaches the plug-in. The plug-in decides a block's width from its first two bytes: a
// byte-order mark, or a zero byte in either of them, makes it UTF-16. That guess is wrong for narrow
// text that starts with a NUL or with the bytes of a mark (a script "\0";... or one of a legacy page
// starting FF FE), and for UTF-16 text without a mark (every script inside a UTF-16 page, which may
// start 00 20 or 28 20). The host knows the width, the document's encoding, so this is the one place
// every carrier and every too-large window goes through:
//   - narrow text whose first two bytes the plug-in would take for UTF-16 gets blanks in front, as
//     many as it takes (two when it starts with a NUL), and is otherwise handed over unchanged;
//   - UTF-16 text gets the document's mark in front, unless it starts with the mark already.
// A leading blank or mark changes no literal the lexer gives. The plug-in only ever replaces a whole
// block, so the host does not take its bytes: whatever it wrote, the host writes its own blank over
// the block, in the document's encoding and width.
#pragma once

#include <zema/zema.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "document/document_text.h"
#include "scanner/host_objects.h"

namespace zema::host {

// The most bytes the hand-off puts in front of a block.
inline constexpr size_t kMaxLeadBytes = 2;

// The bytes the plug-in gets for a block of text in the given encoding.
[[nodiscard]] std::vector<uint8_t> HandedBytes(std::span<const uint8_t> block, TextEncoding encoding);

// The blank that stands for a removed or blanked block: one space in the document's encoding.
[[nodiscard]] std::vector<uint8_t> BlankText(TextEncoding encoding);

struct HandOutcome {
  std::vector<Detection> Reports;  // the host's reports for this block, oldest first
  bool Blank = false;              // the plug-in blanked the block (a detection or a policy removal)
  bool Unscanned = false;          // asked to scan, but too large for the plug-in to read whole
};

// One Process call over the block as HandedBytes gives it; flags as Process takes them. The block
// itself is not touched. Exceptions from the plug-in (allocation failure) pass to the caller.
[[nodiscard]] HandOutcome HandOff(zema::ScriptSession& session, PolicyHost& host, std::span<const uint8_t> block,
                                  TextEncoding encoding, uint32_t flags);

}  // namespace zema::host

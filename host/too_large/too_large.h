// What the host does with a script block the plug-in will not scan (SCRIPT_SIZE_LIMIT bytes or more).
// The one place for this policy: every front door reaches it through ScanSettings.
//
// windows: the block is handed to the plug-in as overlapping windows, each under the limit, and a
//   detection in any of them blanks the whole block. The guarantee: every string literal, regular
//   expression or template chunk whose text, delimiters included, is at most kWindowOverlap bytes
//   long reaches the scanners whole and with exactly the bytes it would have if the block were
//   scanned in one piece; longer ones come in pieces that overlap by kWindowOverlap bytes, so every
//   run of that many bytes inside them is seen whole. A window starts where the lexer has no token
//   half read (ScriptState::Resumable) and gets a prefix that puts the lexer in the state it has
//   there when it reads the block whole: a window that starts inside a string, a comment or a
//   template reads on as the string, comment or template. Only where no such point exists in a
//   window's reach (a name of 16 KB, a substitution with more than 64 "{" open) is a window cut
//   anywhere, without a prefix, and only there can the guarantee fail. Whatever the block, each
//   window starts a quarter of a window after the one before at least, so planning takes time
//   linear in the block.
// block: the block is blanked and reported as a finding (kTooLargeName, kTooLargeCategory).
// pass:  the block is reported as not scanned and left alone.
#pragma once

#include <zema/zema.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/document_text.h"
#include "scanner/block_handoff.h"

namespace zema::host {

enum class TooLargePolicy { Windows, Block, Pass };

[[nodiscard]] std::optional<TooLargePolicy> ParseTooLargePolicy(std::string_view name);

inline constexpr int32_t kWindowOverlap = 4096;
// Bytes in a window, prefix included: room is left for what the hand-off puts in front.
inline constexpr int32_t kWindowLimit = zema::SCRIPT_SIZE_LIMIT - 1 - static_cast<int32_t>(kMaxLeadBytes);
inline constexpr char kTooLargeName[] = "zema.TooLarge";
inline constexpr int32_t kTooLargeCategory = 399;
inline constexpr char kTooLargeLabel[] = "(Too large)";

// A block's width as the host knows it: the encoding of the document it comes from.
struct BlockWidth {
  bool Wide = false;
  bool BigEndian = false;
};
[[nodiscard]] BlockWidth WidthOf(TextEncoding encoding);

struct ScanWindow {
  int32_t Offset = 0;  // in the block, bytes
  int32_t Length = 0;  // of the block's bytes taken, the prefix not counted
  // Narrow characters put in front (written in the block's width); the hand-off adds the lead.
  std::string Prefix;
};

// The windows for a block, in order; the first starts at 0 without a prefix, the last ends at the
// block's end. limit: a window's bytes, prefix included; overlap: as above (smaller in tests).
[[nodiscard]] std::vector<ScanWindow> PlanWindows(std::span<const uint8_t> block, BlockWidth width,
                                                  int32_t limit = kWindowLimit, int32_t overlap = kWindowOverlap);

// A window's bytes as the plug-in gets them: the prefix in the block's width, then the block's bytes.
[[nodiscard]] std::vector<uint8_t> WindowBytes(std::span<const uint8_t> block, const ScanWindow& window,
                                               BlockWidth width);

}  // namespace zema::host

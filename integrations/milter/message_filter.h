// Scans one mail message: parses its MIME structure with GMime, hands every part that carries script
// (HTML parts and attachments, JavaScript parts and .js attachments) to the worker's FileScanner in
// decoded form, and builds the new body in which each changed part's encoded bytes are replaced and
// every other byte of the message stays as it came. One MessageFilter per connection thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/file_scanner.h"
#include "milter_settings.h"

namespace zema::milter {

struct PartFinding {
  std::string Part;  // the part's number, as IMAP numbers them: "1", "2.1", ...
  host::BlockReport Block;
};

enum class MessageStatus {
  Scanned,
  Malformed,  // the MIME structure cannot be trusted: parts could hide from the scan
  OverLimit,  // too deep, too many parts (the size limit is the daemon's, before any parsing)
  ScanFailed, // scanned, but the scanner failed on a block of some part: not vouched for as clean
};

struct MessageVerdict {
  MessageStatus Status = MessageStatus::Scanned;
  std::string Problem;                 // Malformed, OverLimit, ScanFailed: what was wrong
  std::vector<PartFinding> Findings;   // removed, blanked and too-large blocks, in message order
  std::vector<std::string> Unscanned;  // script parts left alone (an encoding we cannot decode)
  std::vector<std::string> ScanFailed; // ScanFailed: the parts whose scan failed, in message order
  size_t ScriptParts = 0;              // parts handed to the scanner
  bool BodyChanged = false;
  std::string Body;  // the new body, when BodyChanged
};

class MessageFilter {
 public:
  MessageFilter(host::FileScanner& scanner, const MessageLimits& limits) : Scanner_(scanner), Limits_(limits) {}

  // message: the header block, the empty line, then the body; bodyOffset is where the body starts.
  // Exceptions from the scanner (allocation failure) pass to the caller.
  [[nodiscard]] MessageVerdict Filter(std::string_view message, size_t bodyOffset);

 private:
  host::FileScanner& Scanner_;
  MessageLimits Limits_;
};

// GMime for a process whose threads filter messages side by side: g_mime_init, and the class of every
// object the parser can build made now. REQUIRES: called once, before any thread that filters starts.
void InitMime();

// Whether a finding is one the finding action applies to (the plug-in removed or blanked a block).
[[nodiscard]] inline bool IsFound(const PartFinding& finding) {
  return finding.Block.Action != host::BlockAction::TooLarge;
}

}  // namespace zema::milter

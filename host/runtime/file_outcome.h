// What scanning one document gave: the blocks reported, the document after processing and what kept
// parts of it from being scanned. Every front door reads its verdict from this.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "carriers/script_carriers.h"
#include "runtime/scan_settings.h"

namespace zema::host {

enum class BlockAction { Removed, Blanked, TooLarge };

struct BlockReport {
  // In the document as it was read: a script's text, or an attribute's value. A carrier inside a srcdoc
  // or data: document is reported as the outermost such value that holds it (its range and kind).
  int32_t Offset = 0;
  int32_t Length = 0;
  BlockAction Action = BlockAction::Blanked;
  int32_t Category = 0;
  std::string Label;
  std::string Name;
  std::string View;           // for a scanner's detection: which view of the literals matched
  int32_t WindowOffset = -1;  // for a too-large block: the start of the window that matched
  CarrierKind Carrier = CarrierKind::Script;
};

// A block the scanner could not look at whole, and why; the document was not scanned completely.
struct UnscannedBlock {
  int32_t Offset = 0;  // as a BlockReport's
  int32_t Length = 0;
  CarrierKind Carrier = CarrierKind::Script;
  std::string Reason;
};

struct FileOutcome {
  std::vector<BlockReport> Reports;  // in document order
  std::vector<uint8_t> Filtered;     // the document after processing
  bool Changed = false;
  size_t Blocks = 0;                   // carriers handed to the plug-in, those in srcdoc documents too
  std::vector<LimitKind> Limits;       // in the order first hit
  std::optional<std::string> Binary;   // the known binary format it was skipped as (nothing else is set)
  size_t TooLarge = 0;  // blocks the plug-in does not scan whole, whatever the policy did with them
  // Blocks without a finding whose scan failed, in document order. Each door has a policy for such a
  // document; none may pass it as clean.
  std::vector<UnscannedBlock> Unscanned;
};

}  // namespace zema::host

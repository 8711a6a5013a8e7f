// Runs the plug-in over the script blocks of one document at a time. One FileScanner belongs to one
// worker thread: it owns that worker's session and HostContext, so sessions never run concurrently.
#pragma once

#include <zema/zema.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "block_finder.h"
#include "document_text.h"
#include "host_objects.h"
#include "object/com_ptr.h"
#include "plugin_host.h"
#include "too_large.h"

namespace zema::host {

enum class BlockAction { Removed, Blanked, TooLarge };

struct BlockReport {
  int32_t Offset = 0;  // in the document as it was read
  int32_t Length = 0;
  BlockAction Action = BlockAction::Blanked;
  int32_t Category = 0;
  std::string Label;
  std::string Name;
  std::string View;           // for a scanner's detection: which view of the literals matched
  int32_t WindowOffset = -1;  // for a too-large block: the start of the window that matched
};

// What a document is taken as: an HTML page whose script carriers are found, or one script (a .js,
// .mjs or .cjs file, or any input with --js) that is a single block.
enum class DocumentKind { Html, Script };

// Bounds against hostile documents; the memory a worker needs follows from them, not from the input.
struct DocumentLimits {
  uint64_t MaxDocumentBytes = uint64_t{64} << 20;  // larger documents are refused while being read
  uint32_t MaxDepth = 512;                         // open elements whose namespace is tracked
  uint32_t MaxAttributes = 256;                    // attributes examined per tag
  uint32_t MaxSrcdocDepth = 3;                     // frames in srcdoc in frames ... scanned
};

struct ScanSettings {
  bool RemoveScripts = false;
  std::optional<uint32_t> ExemptMask;
  bool Scan = true;  // Process with the scan flag
  DocumentLimits Limits;
  TooLargePolicy TooLarge = TooLargePolicy::Windows;
};

struct FileOutcome {
  std::vector<BlockReport> Reports;  // in document order
  std::vector<uint8_t> Filtered;     // the document after processing
  bool Changed = false;
  size_t Blocks = 0;
  size_t TooLarge = 0;  // blocks the plug-in does not scan whole, whatever the policy did with them
};

// Time a worker spent, in nanoseconds.
struct PhaseTimes {
  uint64_t FindBlocks = 0;  // HTML parsing included
  uint64_t Process = 0;     // Process calls, the scanner's time included
};

class FileScanner {
 public:
  FileScanner(const PluginHost& plugin, const ScanSettings& settings);
  FileScanner(const FileScanner&) = delete;
  FileScanner& operator=(const FileScanner&) = delete;

  [[nodiscard]] bool Ready() const { return static_cast<bool>(Session_); }

  // Finds the blocks (of a Script document: the whole document is one) and processes them from last to first,
  // so that the edits of later blocks leave the offsets of earlier ones valid. Exceptions from the
  // plug-in (allocation failure) pass to the caller.
  [[nodiscard]] FileOutcome Scan(std::vector<uint8_t> bytes, DocumentKind kind);

  [[nodiscard]] const PhaseTimes& Times() const { return Times_; }
  // References the plug-in still holds on this worker's objects (0 once the session is gone).
  [[nodiscard]] int32_t HostReferences() const { return Host_.ForeignReferences(); }
  void ReleaseSession() { Session_.Reset(); }

 private:
  // The too-large policy for one block the plug-in left unscanned; a report, or none when the
  // windows found nothing.
  [[nodiscard]] std::optional<BlockReport> TooLarge(Document& document, const ScriptBlock& block);

  const PluginHost& Plugin_;
  ScanSettings Settings_;
  PolicyHost Host_;
  ComPtr<zema::ScriptSession> Session_;  // after Host_: released before the host goes
  PhaseTimes Times_;
};

}  // namespace zema::host

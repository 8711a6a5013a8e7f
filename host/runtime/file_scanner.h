// Runs the plug-in over the script carriers of one document at a time. One FileScanner belongs to one
// worker thread: it owns that worker's session, HostContext, script finder and libmagic handle, so
// nothing of it is shared.
#pragma once

#include <zema/zema.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "carriers/block_finder.h"
#include "document/content_type.h"
#include "document/document_text.h"
#include "scanner/block_handoff.h"
#include "scanner/host_objects.h"
#include "object/com_ptr.h"
#include "scanner/plugin_host.h"
#include "carriers/script_carriers.h"
#include "too_large/too_large.h"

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

// What a document is taken as: an HTML page whose script carriers are found, or one script (a .js,
// .mjs or .cjs file, or any input with --js) that is a single block.
enum class DocumentKind { Html, Script };

// Bounds against hostile documents; the memory a worker needs follows from them, not from the input.
struct DocumentLimits {
  uint64_t MaxDocumentBytes = uint64_t{64} << 20;  // larger documents are refused while being read
  uint32_t MaxDepth = 512;                         // open elements whose namespace is tracked
  uint32_t MaxAttributes = 256;                    // attributes examined per tag
  uint32_t MaxSrcdocDepth = 3;                     // frames (srcdoc or data:) in frames ... scanned
};

// The limits a document ran into, each reported once.
enum class LimitKind : uint8_t { DocumentSize, Depth, Attributes, SrcdocDepth };

struct ScanSettings {
  bool RemoveScripts = false;
  std::optional<uint32_t> ExemptMask;
  bool Scan = true;  // Process with the scan flag
  DocumentLimits Limits;
  TooLargePolicy TooLarge = TooLargePolicy::Windows;
  // Documents libmagic knows as binary are skipped: right for files, whose type nobody declared. A front
  // door that has the type a browser goes by (a response's Content-Type) turns it off.
  bool SkipBinary = true;
};

struct FileOutcome {
  std::vector<BlockReport> Reports;  // in document order
  std::vector<uint8_t> Filtered;     // the document after processing
  bool Changed = false;
  size_t Blocks = 0;                   // carriers handed to the plug-in, those in srcdoc documents too
  std::vector<LimitKind> Limits;       // in the order first hit
  std::optional<std::string> Binary;   // the known binary format it was skipped as (nothing else is set)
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

  // Skips a known binary format; otherwise finds the carriers (of a Script document: the whole
  // document is one) and hands each to the plug-in in the width the document has (HandOff). A carrier
  // the plug-in blanked has its raw bytes replaced, always in the document's encoding: a script's text
  // by a single space, an attribute's value by a single space (quoted, where the value was not), a
  // srcdoc value by its filtered document, escaped again, a data: document's URL by a single space.
  // A UTF-16 document stays UTF-16. A document over MaxDocumentBytes is not scanned (Limits says so,
  // Filtered is empty).
  // Exceptions from the plug-in (allocation failure) pass to the caller.
  [[nodiscard]] FileOutcome Scan(std::vector<uint8_t> bytes, DocumentKind kind);

  [[nodiscard]] const PhaseTimes& Times() const { return Times_; }
  // References the plug-in still holds on this worker's objects (0 once the session is gone).
  [[nodiscard]] int32_t HostReferences() const { return Host_.ForeignReferences(); }
  void ReleaseSession() { Session_.Reset(); }

 private:
  void ScanHtml(Document& document, uint32_t depth, const Carrier* outer, FileOutcome& outcome,
                std::vector<BlockReport>& reports);
  // Processes one block of text in the given encoding (through HandOff); a detection, a removal or a
  // block too large to scan is reported at reportAt's range as a carrier of the given kind. True when
  // the block is to be blanked; the caller writes the blank, in the document's encoding.
  [[nodiscard]] bool ProcessBlock(std::span<const uint8_t> block, TextEncoding encoding, const Carrier& reportAt,
                                  CarrierKind kind, FileOutcome& outcome, std::vector<BlockReport>& reports);
  void NoteLimit(FileOutcome& outcome, LimitKind kind);
  // The too-large policy for one block the plug-in left unscanned; a report (Blanked: the block is to
  // be blanked), or none when the windows found nothing.
  [[nodiscard]] std::optional<BlockReport> TooLarge(std::span<const uint8_t> block, TextEncoding encoding);

  const PluginHost& Plugin_;
  ScanSettings Settings_;
  PolicyHost Host_;
  BlockFinder Finder_;
  ContentSniffer Sniffer_;
  ComPtr<zema::ScriptSession> Session_;  // after Host_: released before the host goes
  PhaseTimes Times_;
};

}  // namespace zema::host

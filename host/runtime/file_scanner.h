// Runs the plug-in over the script carriers of one document at a time, for every front door. One
// FileScanner belongs to one worker thread: it owns that worker's session, HostContext, script finder
// and libmagic handle, so nothing of it is shared.
#pragma once

#include <zema/zema.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "carriers/block_finder.h"
#include "carriers/script_carriers.h"
#include "document/content_type.h"
#include "document/document_class.h"
#include "document/document_text.h"
#include "document/xml/xml_reader.h"
#include "object/com_ptr.h"
#include "runtime/file_outcome.h"
#include "runtime/scan_settings.h"
#include "scanner/block_handoff.h"
#include "scanner/host_objects.h"
#include "scanner/plugin_host.h"
#include "too_large/too_large.h"

namespace zema::host {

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

  // Skips a known binary format when the class says to sniff; otherwise finds the carriers (of a Script
  // document: the whole document is one; XML and SVG documents are read as XML, and as HTML too when
  // they are not well-formed, since a browser may have run what it parsed before the error) and hands
  // each to the plug-in in the width the document has (HandOff). A carrier
  // the plug-in blanked has its raw bytes replaced, always in the document's encoding: a script's text
  // by a single space, an attribute's value by a single space (quoted, where the value was not), a
  // srcdoc value by its filtered document, escaped again, a data: document's URL by a single space.
  // A UTF-16 document stays UTF-16. A document over MaxDocumentBytes is not scanned (Limits says so,
  // Filtered is empty).
  // Exceptions from the plug-in (allocation failure) pass to the caller.
  // A NotScanned document is given back as it came.
  [[nodiscard]] FileOutcome Scan(std::vector<uint8_t> bytes, const DocumentClass& declared);
  // A document declared of this kind: never sniffed.
  [[nodiscard]] FileOutcome Scan(std::vector<uint8_t> bytes, DocumentKind kind) {
    return Scan(std::move(bytes), DocumentClass::Declared(kind));
  }

  // How the page a carrier came from was read: the width blanks are written in, whether through a
  // conversion, whether as well-formed XML (its edits must keep it so), and the charset it was declared in.
  struct PageReading {
    TextEncoding Encoding = TextEncoding::Bytes;
    bool Converted = false;
    bool Xml = false;
    std::string_view Charset;
  };
  // The edit one carrier of an HTML or XML page (or of a srcdoc document depth frames deep, reported
  // as outer) needs once the plug-in has processed it: the carrier's new raw bytes, or nothing when it
  // stays. raw: the carrier's bytes in the page, read when it is processed in place. Reports go to
  // reports; counts, limits and failures to outcome. Scan applies it to every carrier, StreamScanner to
  // each as it is found.
  [[nodiscard]] std::optional<std::vector<uint8_t>> CarrierEdit(const Carrier& carrier, std::span<const uint8_t> raw,
                                                                const PageReading& page, uint32_t depth,
                                                                const Carrier* outer, FileOutcome& outcome,
                                                                std::vector<BlockReport>& reports);
  // A whole script as one block, blanked in document when the plug-in says so; label: the encoding a
  // charset label names, which a byte-order mark overrides.
  void ProcessWholeScript(Document& document, TextEncoding label, FileOutcome& outcome,
                          std::vector<BlockReport>& reports);
  // The known binary format the first bytes are, as Scan skips it for a class that says to sniff.
  [[nodiscard]] std::optional<std::string> KnownBinaryType(std::span<const uint8_t> head) {
    return Sniffer_.KnownBinaryType(head);
  }
  [[nodiscard]] const ScanSettings& Settings() const { return Settings_; }
  [[nodiscard]] const PluginHost& Plugin() const { return Plugin_; }
  void NoteLimitHit(FileOutcome& outcome, LimitKind kind) { NoteLimit(outcome, kind); }
  [[nodiscard]] const PhaseTimes& Times() const { return Times_; }
  // References the plug-in still holds on this worker's objects (0 once the session is gone).
  [[nodiscard]] int32_t HostReferences() const { return Host_.ForeignReferences(); }
  void ReleaseSession() { Session_.Reset(); }

 private:
  // charset: the label the document is declared in ("" when none).
  void ScanMarkup(Document& document, DocumentKind kind, std::string_view charset, uint32_t depth, const Carrier* outer,
                  FileOutcome& outcome, std::vector<BlockReport>& reports);
  // One reading of the page and its edits; true when it wrote any.
  bool ScanMarkupOnce(Document& document, DocumentKind kind, std::string_view charset, uint32_t depth,
                      const Carrier* outer, FileOutcome& outcome, std::vector<BlockReport>& reports);
  // The carriers of an HTML or XML document; xml says whether it was read as well-formed XML (its
  // edits must keep it so).
  [[nodiscard]] FoundCarriers FindCarriers(std::span<const uint8_t> page, DocumentKind kind, std::string_view charset,
                                           bool& xml);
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
  XmlReader Xml_;
  ContentSniffer Sniffer_;
  ComPtr<zema::ScriptSession> Session_;  // after Host_: released before the host goes
  PhaseTimes Times_;
};

}  // namespace zema::host

// One reading of a page that arrives in pieces; StreamScanner chains up to four of them, each fed what
// the one before hands on, as Scan reads a page again as filtered. A reading hands its bytes on as
// soon as they are decided: every byte before the first script carrier still open (a start tag being
// read, a script element not yet ended) goes out, each carrier edited as the plug-in left it; only the
// open carrier and what follows it are held. Memory is the largest carrier held, not the document: a
// whole script (a Script document) is one carrier and is held to its end, and so is an XML or SVG
// document, whose reading as XML needs all of it, and a page read through a conversion.
//
// It uses a worker's session and settings, so it belongs to the same thread as that FileScanner.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "carriers/script_carriers.h"
#include "document/document_class.h"
#include "document/document_text.h"
#include "finder/script_finder.h"
#include "runtime/file_scanner.h"

namespace zema::host {

class StreamReading {
 public:
  explicit StreamReading(FileScanner& worker);
  StreamReading(const StreamReading&) = delete;
  StreamReading& operator=(const StreamReading&) = delete;

  // A new document of the kind its class says (not NotScanned); the class's encoding is the one a
  // charset label names, which a byte-order mark overrides, as in a browser. Nothing is sniffed.
  // first: the page as it came, whose start is kept for a second reading when nothing declared its
  // encoding (a later reading gives up on such a page instead, see LateEscape).
  void Begin(const DocumentClass& document, bool first);
  // The next bytes of the document; appends to out the bytes now decided. known: every carrier found
  // so far is one the reading before found in the same bytes and left as it was, so it is not handed
  // to the plug-in again. Exceptions from the plug-in (allocation failure) pass to the caller.
  void Feed(std::span<const uint8_t> bytes, std::vector<uint8_t>& out, bool known = false);
  // The end of the document: appends everything still held, except a first reading's page that must
  // be read both ways (SecondReading).
  void Finish(std::vector<uint8_t>& out, bool known = false);

  // Reports (in document order once finished), counts and limits; Filtered stays empty.
  [[nodiscard]] const FileOutcome& Outcome() const { return Outcome_; }
  [[nodiscard]] FileOutcome& Outcome() { return Outcome_; }
  // Bytes read and not yet handed on.
  [[nodiscard]] size_t Held() const { return Held_.size() - HeldUsed_; }
  [[nodiscard]] uint64_t DocumentBytes() const { return Fed_; }
  // Whether a byte handed on differs from the one read (an edit that is not the same bytes).
  [[nodiscard]] bool Reshaped() const { return Reshaped_; }
  // Read whole and handed on at the end, as Scan gives it: a script, XML, a page in a conversion.
  [[nodiscard]] bool ReadsWhole() const { return Class_.Kind != DocumentKind::Html || Whole_; }
  // An undeclared page whose ISO-2022-JP escapes came after part of it was handed on: nothing more is
  // handed on. After Finish, a first reading that kept the page gives it up for the reading both ways.
  [[nodiscard]] bool LateEscape() const { return LateEscape_; }
  [[nodiscard]] bool Undeclared() const { return Undeclared_; }
  [[nodiscard]] std::optional<std::vector<uint8_t>> SecondReading();
  // Why such a page is not scanned completely, whichever reading finds it.
  static constexpr const char* kReadOtherWay =
      "a page without a declared charset read another way once part of it was sent";

 private:
  // The encoding, from the first kPrescanBytes (or all of a shorter page).
  void Decide(std::span<const uint8_t> head);
  static constexpr size_t kPrescanBytes = 1024;
  void FeedText(std::span<const uint8_t> document);
  void TakeCarriers(bool known);
  void Emit(uint64_t upTo, std::vector<uint8_t>& out);
  [[nodiscard]] uint64_t DocumentOffset(uint64_t textOffset) const;

  struct Edit {
    uint64_t Offset, Length;
    std::vector<uint8_t> Bytes;
  };

  FileScanner& Worker_;
  CarrierCollector Collector_;
  ScriptFinder Finder_;
  DocumentClass Class_;
  TextEncoding Label_ = TextEncoding::Bytes;
  std::optional<TextEncoding> Encoding_;  // once decided
  bool Whole_ = false;                    // a page in an encoding that needs a conversion: read whole
  // A page nothing declared the encoding of: a browser may guess ISO-2022-JP once its escapes show,
  // and Scan then reads it both ways. A first reading keeps its first kSecondReading bytes
  // (StreamScanner a hash of what was sent); after an escape nothing more is sent, and at the end
  // Scan's reading must begin with what was. An escape past what is kept, or in a later reading (an
  // edit made it), leaves the page not scanned (never passed as clean).
  static constexpr size_t kSecondReading = size_t{1} << 20;
  bool Undeclared_ = false;
  bool LateEscape_ = false;
  bool PageDropped_ = false;
  bool FirstReading_ = true;
  bool Reshaped_ = false;
  std::vector<uint8_t> Page_;
  std::vector<uint8_t> First_;            // the bytes read before it was

  uint64_t Fed_ = 0;                // document bytes read
  std::vector<uint8_t> Held_;       // document bytes from HeldStart_, the first HeldUsed_ already sent
  size_t HeldUsed_ = 0;
  uint64_t HeldStart_ = 0;
  std::vector<Edit> Edits_;         // decided, not yet sent: by offset, the longer first

  // UTF-16: the finder reads UTF-8; Map_[i] is the document offset of text byte MapStart_ + i.
  std::string Text_;
  std::vector<uint64_t> Map_;
  uint64_t MapStart_ = 0, TextFed_ = 0;
  uint64_t Units_ = 0;              // document offset just past the last whole character read
  std::optional<uint8_t> OddByte_;
  std::optional<uint16_t> High_;    // a high surrogate waiting for its pair

  FileOutcome Outcome_;
  std::vector<BlockReport> Reports_;
};

}  // namespace zema::host

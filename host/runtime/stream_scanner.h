// Scans a document that arrives in pieces and hands its bytes on as soon as they are decided, edited
// as FileScanner::Scan edits it: a document fed in any pieces comes out as Scan's Filtered (one case aside, kDiverged).
//
// An edit can make new markup (a blank that takes another reading's end tag or a breakout with it,
// or a bogus comment's opening), so Scan reads a page with edits again as filtered until a reading
// leaves it as it was. Here the readings are chained (StreamReading): each is fed what the one before
// hands on, so no reading holds more than its own open carrier. A reading whose input is still the
// same bytes as the one before it read leaves the plug-in out (those carriers were decided).
// Until the first reading changes a byte, what it hands on is sent as it is and kept, up to a replay
// limit (256 KiB); the others start at its first change, or once it has handed on more, fed what was
// kept, so a page with no edit in its first 256 KiB is read once there. They nearly always read the
// kept part as the first did; where a later edit makes them read it otherwise (overlapping readings
// that the edit keeps from meeting again), what they would change was sent already: the rest is held
// back and the page is not scanned completely (kDiverged), which the caller cuts off. When the
// last reading would still change the page, the page is not scanned completely ("the page reads
// differently after filtering"), as Scan says, at once: the caller cuts it off or passes it by its
// failure setting.
//
// It uses a worker's session and settings, so it belongs to the same thread as that FileScanner.
// Nothing is skipped as binary: the caller has decided the document is a page or a script.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "document/document_class.h"
#include "runtime/file_scanner.h"
#include "runtime/stream_hash.h"
#include "runtime/stream_reading.h"

namespace zema::host {

class StreamScanner {
 public:
  // replayLimit: what the first reading hands on before the others start (a test may make it small).
  explicit StreamScanner(FileScanner& worker, size_t replayLimit = kReplayBytes);
  StreamScanner(const StreamScanner&) = delete;
  StreamScanner& operator=(const StreamScanner&) = delete;

  // A new document of the kind its class says (not NotScanned); the class's encoding is the one a
  // charset label names, which a byte-order mark overrides, as in a browser. Nothing is sniffed.
  void Begin(const DocumentClass& document);
  // The next bytes of the document; appends to out the bytes now decided. Exceptions from the plug-in
  // (allocation failure) pass to the caller.
  void Feed(std::span<const uint8_t> bytes, std::vector<uint8_t>& out);
  // The end of the document: appends everything still held.
  void Finish(std::vector<uint8_t>& out);

  // Reports (in document order once finished), counts and limits; Filtered stays empty. Before the
  // end only Unscanned is kept up to date.
  [[nodiscard]] const FileOutcome& Outcome() const { return Outcome_; }
  // Bytes read and not yet handed on, in every reading.
  [[nodiscard]] size_t Held() const;
  // The rest of the page is held back for good (kDiverged, or an undeclared page read another way once
  // part of it was sent): what follows what the client has cannot be given, so the caller must cut the
  // page off rather than end it as if it were whole, whatever its failure setting.
  [[nodiscard]] bool HeldBack() const { return Diverged_ || ReadOtherWay_; }
  [[nodiscard]] uint64_t DocumentBytes() const { return Readings_[0]->DocumentBytes(); }

  // The reason a page is not scanned completely when the readings after the first, started late, read
  // a part it had handed on (and that was sent) differently: the rest is held back.
  static constexpr const char* kDiverged = "a part sent before the page was read again reads differently after filtering";
  // As Scan: the page and at most three readings of it as filtered.
  static constexpr size_t kReadings = 4;
  static constexpr size_t kReplayBytes = 256 * 1024;

 private:
  // Passes what the first reading handed on through the readings after it; end: they finish too.
  void Pass(std::vector<uint8_t>& bytes, bool end, std::vector<uint8_t>& out);
  // Starts the readings after the first on what it handed on so far, all of it sent already.
  void StartChain(std::vector<uint8_t>& out);
  [[nodiscard]] size_t Active() const { return Chained_ ? kReadings : 1; }
  // The last reading's bytes on to out, less those sent while the first stood alone.
  void Deliver(std::span<const uint8_t> bytes, std::vector<uint8_t>& out);
  void Send(std::span<const uint8_t> bytes, std::vector<uint8_t>& out);
  void NoteUnscanned();
  void Merge();

  FileScanner& Worker_;
  DocumentClass Class_;
  std::array<std::unique_ptr<StreamReading>, kReadings> Readings_;
  std::array<std::vector<uint8_t>, kReadings> Between_;  // scratch: what one reading hands the next
  size_t ReplayLimit_;
  bool Chained_ = false;         // the readings after the first have started
  // Until then: what the first handed on, sent as it was, in blocks (no allocation the size of it).
  static constexpr size_t kKeptBlock = 16 * 1024;
  void Keep(std::span<const uint8_t> bytes);
  std::vector<std::vector<uint8_t>> Replay_;
  uint64_t ReplayBytes_ = 0;
  uint64_t AlreadySent_ = 0;  // the last reading's first bytes, sent before it started (the end of Replay_)
  bool Diverged_ = false;     // ...were not those bytes
  bool ReadOtherWay_ = false;  // an undeclared page whose reading both ways disagreed with what was sent
  // An undeclared page: what was sent (its hash and length), for the reading both ways at the end.
  StreamHash SentHash_;
  FileOutcome Outcome_;
};

}  // namespace zema::host

// One response body on its way through the service: decoded as it arrives, sniffed first when nothing
// declared its type, scanned by the host library's StreamScanner and encoded back the same way, a
// piece at a time. What comes out may be sent at once: bytes the finder has decided. Nothing here
// knows about ICAP.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "coding_stream.h"
#include "document/document_class.h"
#include "gateway_settings.h"
#include "runtime/stream_scanner.h"

namespace zema::icap {

class ResponseStream {
 public:
  // replayLimit: the StreamScanner's (a test may make it small).
  ResponseStream(host::FileScanner& worker, const GatewaySettings& settings,
                 size_t replayLimit = host::StreamScanner::kReplayBytes);

  enum class State {
    Scanning,     // going on
    Skipped,      // nothing declared it and its first bytes are a binary format: it passes as it came
    Unscannable,  // a broken coding or a decoding limit: Problem() says which, OverLimit() whether a limit
  };

  // document: as the host library classified it (not NotScanned). False (Unscannable) when the
  // coding is unknown. whole: the caller answers the body whole, so it is decoded and kept, and
  // scanned whole at its end (FileScanner::Scan reads a page once, in a little over half the time the
  // stream scanner takes), while the decoded document stays within kWholeBytes and the document
  // limit; past that, or at Stream(), it goes on as a stream.
  [[nodiscard]] bool Begin(const host::DocumentClass& document, std::string_view contentEncoding, bool whole = false);
  // A body kept whole goes on as a stream from here (the caller's reply begins): what was kept is
  // scanned as a stream, the bytes ready appended to out. Nothing for a body already streamed.
  State Stream(std::vector<uint8_t>& out);
  // Encoded body bytes in; the bytes ready to send appended to out. Exceptions: allocation failure.
  State Feed(std::span<const uint8_t> in, std::vector<uint8_t>& out);
  // The end of the body: everything still held goes out.
  State Finish(std::vector<uint8_t>& out);
  // After Unscannable: what was decoded and held goes out unscanned and the coding is ended cleanly,
  // so the client can decode what it got; an identity body's later bytes may follow as they come.
  void Release(std::vector<uint8_t>& out);

  [[nodiscard]] const std::string& Problem() const { return Problem_; }
  [[nodiscard]] bool OverLimit() const { return OverLimit_; }
  // The scanner holds the rest of the page back for good (StreamScanner::HeldBack).
  [[nodiscard]] bool HeldBack() const { return !Scanned_ && Scanner_.HeldBack(); }
  [[nodiscard]] bool Identity() const { return Codings_.empty(); }
  [[nodiscard]] const host::FileOutcome& Outcome() const { return Scanned_ ? *Scanned_ : Scanner_.Outcome(); }
  [[nodiscard]] uint64_t Decoded() const { return Decoder_ ? Decoder_->Decoded() : 0; }

 private:
  State Fail(DecodeStatus status, std::string problem);
  void Scan(std::span<const uint8_t> decoded, std::vector<uint8_t>& out);
  void Encode(std::span<const uint8_t> document, bool end, std::vector<uint8_t>& out);
  State Sniff(std::vector<uint8_t>& out, bool end);  // an undeclared body: binary, or a page

  // What a body answered whole keeps decoded at most: a compressed body that declares 48 KB seldom
  // decodes to more.
  static constexpr size_t kWholeBytes = 256 * 1024;

  host::StreamScanner Scanner_;
  host::FileScanner& Worker_;
  const GatewaySettings& Settings_;
  host::DocumentClass Class_;
  std::vector<ContentCoding> Codings_;
  std::unique_ptr<StreamDecoder> Decoder_;
  std::unique_ptr<StreamEncoder> Encoder_;
  State State_ = State::Scanning;
  std::string Problem_;
  bool OverLimit_ = false;
  bool Sniffing_ = false;
  std::vector<uint8_t> Decoded_;   // scratch
  std::vector<uint8_t> Head_;      // an undeclared body's first decoded bytes, until sniffed
  std::vector<uint8_t> Original_;  // ...and the encoded bytes they came from
  bool Whole_ = false;             // kept whole in Kept_, not yet given to the stream scanner
  std::vector<uint8_t> Kept_;      // the decoded document so far
  std::optional<host::FileOutcome> Scanned_;  // the whole document's scan, once done
};

}  // namespace zema::icap

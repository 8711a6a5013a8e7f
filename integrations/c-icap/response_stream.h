// One response body on its way through the service: decoded as it arrives, sniffed first when nothing
// declared its type, scanned by the host library's StreamScanner and encoded back the same way, a
// piece at a time. What comes out may be sent at once: bytes the finder has decided. Nothing here
// knows about ICAP.
#pragma once

#include <cstdint>
#include <memory>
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
  ResponseStream(host::FileScanner& worker, const GatewaySettings& settings);

  enum class State {
    Scanning,     // going on
    Skipped,      // nothing declared it and its first bytes are a binary format: it passes as it came
    Unscannable,  // a broken coding or a decoding limit: Problem() says which, OverLimit() whether a limit
  };

  // document: as the host library classified it (not NotScanned). False (Unscannable) when the
  // coding is unknown.
  [[nodiscard]] bool Begin(const host::DocumentClass& document, std::string_view contentEncoding);
  // Encoded body bytes in; the bytes ready to send appended to out. Exceptions: allocation failure.
  State Feed(std::span<const uint8_t> in, std::vector<uint8_t>& out);
  // The end of the body: everything still held goes out.
  State Finish(std::vector<uint8_t>& out);
  // After Unscannable: what was decoded and held goes out unscanned and the coding is ended cleanly,
  // so the client can decode what it got; an identity body's later bytes may follow as they come.
  void Release(std::vector<uint8_t>& out);

  [[nodiscard]] const std::string& Problem() const { return Problem_; }
  [[nodiscard]] bool OverLimit() const { return OverLimit_; }
  [[nodiscard]] bool Identity() const { return Codings_.empty(); }
  [[nodiscard]] const host::FileOutcome& Outcome() const { return Scanner_.Outcome(); }
  [[nodiscard]] uint64_t Decoded() const { return Decoder_ ? Decoder_->Decoded() : 0; }

 private:
  State Fail(DecodeStatus status, std::string problem);
  void Scan(std::span<const uint8_t> decoded, std::vector<uint8_t>& out);
  void Encode(std::span<const uint8_t> document, bool end, std::vector<uint8_t>& out);
  State Sniff(std::vector<uint8_t>& out, bool end);  // an undeclared body: binary, or a page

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
};

}  // namespace zema::icap

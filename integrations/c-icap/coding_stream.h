// Content codings as streams: a body is decoded as it arrives and the filtered document encoded again
// as it leaves, so a request holds the codecs' windows, never the whole body. Codings stack
// ("Content-Encoding: gzip, br": gzip applied first, so br is decoded first). The decoder keeps the
// same two bounds as DecodeBody: an absolute size and, past a floor, a ratio to the encoded bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content_coding.h"

namespace zema::icap {

// The codings a Content-Encoding value lists, in the order the sender applied them; identity and
// empty entries are left out (an empty list: the body is as it is). None when one is unknown.
[[nodiscard]] std::optional<std::vector<ContentCoding>> ParseContentEncodings(std::string_view value);

class StreamDecoder {
 public:
  StreamDecoder(std::vector<ContentCoding> codings, const DecodeLimits& limits);
  ~StreamDecoder();
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;

  // Decodes the next encoded bytes, appending the document's bytes to out. Not Ok once the stream is
  // broken or over a limit: Error() says how, and nothing more is decoded.
  [[nodiscard]] DecodeStatus Feed(std::span<const uint8_t> in, std::vector<uint8_t>& out);
  // The end of the body: a stream cut short is Corrupt.
  [[nodiscard]] DecodeStatus Finish(std::vector<uint8_t>& out);
  [[nodiscard]] const std::string& Error() const { return Error_; }
  // The codings to encode the document back with: a "deflate" layer seen to have no zlib wrapper is
  // RawDeflate. Known once some bytes of each layer were read.
  [[nodiscard]] std::vector<ContentCoding> Codings() const;
  [[nodiscard]] uint64_t Decoded() const { return Decoded_; }

 private:
  struct Layer;
  DecodeStatus Fail(DecodeStatus status, std::string error);
  DecodeStatus Run(size_t layer, std::span<const uint8_t> in, bool end, std::vector<uint8_t>& out);

  std::vector<std::unique_ptr<Layer>> Layers_;  // in the order they are decoded
  DecodeLimits Limits_;
  uint64_t Encoded_ = 0, Decoded_ = 0;
  DecodeStatus Status_ = DecodeStatus::Ok;
  std::string Error_;
};

class StreamEncoder {
 public:
  explicit StreamEncoder(std::vector<ContentCoding> codings);  // in the order the sender applied them
  ~StreamEncoder();
  StreamEncoder(const StreamEncoder&) = delete;
  StreamEncoder& operator=(const StreamEncoder&) = delete;

  // Encodes the next document bytes and flushes them, so that the client can decode everything sent
  // so far. False only when a codec library fails (out of memory).
  [[nodiscard]] bool Feed(std::span<const uint8_t> in, std::vector<uint8_t>& out);
  [[nodiscard]] bool Finish(std::vector<uint8_t>& out);

 private:
  struct Layer;
  bool Run(size_t layer, std::span<const uint8_t> in, bool end, std::vector<uint8_t>& out);
  std::vector<std::unique_ptr<Layer>> Layers_;  // in the order they are applied
};

}  // namespace zema::icap

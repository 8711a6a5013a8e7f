// HTTP content codings (Content-Encoding) between the bytes on the wire and the document the scanner
// reads: gzip and deflate through zlib, br through brotli. Decoding is bounded twice, by an absolute
// size and by the ratio of decoded to encoded bytes, so a small hostile body cannot make the gateway
// allocate gigabytes. Nothing here knows about ICAP; the functions are pure and safe on any input.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zema::icap {

enum class ContentCoding {
  Identity,
  Gzip,        // RFC 1952 (also "x-gzip"); several members in a row are one body
  Deflate,     // RFC 1950 zlib stream
  RawDeflate,  // RFC 1951 without the zlib wrapper, which some servers send as "deflate"
  Brotli,      // RFC 7932 ("br")
};

// The coding a Content-Encoding value names; none for a coding we cannot decode or a list of several.
// An absent or empty header, and "identity", are Identity.
[[nodiscard]] std::optional<ContentCoding> ParseContentEncoding(std::string_view value);

struct DecodeLimits {
  uint64_t MaxDecoded = 16u << 20;  // bytes after decoding
  uint32_t MaxRatio = 100;          // decoded bytes per encoded byte...
  uint64_t RatioFloor = 1u << 20;   // ...checked only once the output is past this size
};

enum class DecodeStatus {
  Ok,
  Corrupt,     // not a valid stream, or truncated
  OverLimit,   // past MaxDecoded or MaxRatio: decoding stopped there
};

struct DecodeResult {
  DecodeStatus Status = DecodeStatus::Ok;
  std::vector<uint8_t> Bytes;  // the decoded body when Ok, else empty
  // RawDeflate when a "deflate" body turned out to have no zlib wrapper: encode it back that way.
  ContentCoding Coding = ContentCoding::Identity;
  std::string Error;  // what was wrong, for the log
};

[[nodiscard]] DecodeResult DecodeBody(ContentCoding coding, std::span<const uint8_t> bytes,
                                      const DecodeLimits& limits);

// Encodes bytes with coding; false only when the library fails (out of memory).
[[nodiscard]] bool EncodeBody(ContentCoding coding, std::span<const uint8_t> bytes, std::vector<uint8_t>& out);

}  // namespace zema::icap

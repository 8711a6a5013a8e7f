// The gateway's body codings and the header values it reads: any Content-Encoding and Content-Type
// value is classified without fault; any body decodes to Ok (within both limits, the ratio counted from
// its floor) or to Corrupt or OverLimit with no bytes and a reason; and a body encoded with a coding
// decodes back to the same bytes, with the coding its encoder used.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "content_coding.h"
#include "fuzz_check.h"
#include "response_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zema;
  using namespace zema::icap;
  fuzz::Settings settings(data, size);
  const uint8_t choice = settings.Byte();
  const uint8_t headerLength = settings.Byte() % 32;
  const std::span<const uint8_t> rest(settings.Rest(), settings.RestSize());
  const std::string_view header(reinterpret_cast<const char*>(rest.data()), std::min<size_t>(headerLength, rest.size()));
  (void)ParseContentEncoding(header);
  (void)host::ClassifyDocument({header, {}, rest});

  static constexpr ContentCoding kCodings[] = {ContentCoding::Identity, ContentCoding::Gzip, ContentCoding::Deflate,
                                               ContentCoding::RawDeflate, ContentCoding::Brotli};
  const ContentCoding coding = kCodings[(choice & 7) % 5];
  DecodeLimits limits;
  if (choice & 8) {  // tight limits, so that the bounds are reached
    limits.MaxDecoded = 1u << (settings.Byte() % 20);
    limits.MaxRatio = 1 + settings.Byte() % 8;
    limits.RatioFloor = settings.Byte();
  }
  const std::span<const uint8_t> body(settings.Rest(), settings.RestSize());

  if (choice & 16) {
    std::vector<uint8_t> encoded;
    FUZZ_CHECK(EncodeBody(coding, body, encoded), "encoding %zu bytes failed", body.size());
    const DecodeResult back = DecodeBody(coding, encoded, DecodeLimits{});
    FUZZ_CHECK(back.Status == DecodeStatus::Ok, "an encoded body does not decode: %s", back.Error.c_str());
    FUZZ_CHECK(std::equal(back.Bytes.begin(), back.Bytes.end(), body.begin(), body.end()), "the round trip changed the body");
    const ContentCoding used = coding == ContentCoding::RawDeflate ? ContentCoding::RawDeflate : coding;
    FUZZ_CHECK(back.Coding == used || (coding == ContentCoding::Deflate && back.Coding == ContentCoding::Deflate),
               "decoded as another coding");
    return 0;
  }
  const DecodeResult result = DecodeBody(coding, body, limits);
  if (result.Status == DecodeStatus::Ok) {
    FUZZ_CHECK(result.Bytes.size() <= limits.MaxDecoded, "%zu bytes decoded, limit %llu", result.Bytes.size(),
               static_cast<unsigned long long>(limits.MaxDecoded));
    FUZZ_CHECK(result.Bytes.size() <= limits.RatioFloor ||
                   result.Bytes.size() <= static_cast<uint64_t>(limits.MaxRatio) * body.size(),
               "%zu bytes from %zu, ratio limit %u", result.Bytes.size(), body.size(), limits.MaxRatio);
    if (coding == ContentCoding::Identity) {
      FUZZ_CHECK(std::equal(result.Bytes.begin(), result.Bytes.end(), body.begin(), body.end()), "identity changed bytes");
    }
  } else {
    FUZZ_CHECK(result.Bytes.empty(), "a failed decoding kept %zu bytes", result.Bytes.size());
    FUZZ_CHECK(!result.Error.empty(), "a failed decoding without a reason");
  }
  return 0;
}

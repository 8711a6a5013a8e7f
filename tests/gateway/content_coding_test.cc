/*
 * Checks how Content-Encoding values are parsed and how bodies are encoded and decoded, from clean
 * round trips to damaged and oversized streams. The compressed input is made by EncodeBody at run
 * time, so every decoding test also depends on the encoder. DecodeBody answers with a status, the
 * bytes and the coding it found. A stream that ends as Corrupt or OverLimit must give no bytes at
 * all, so a caller can't mistake a partial body for a whole one.
 */
#include "content_coding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zema::icap {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// EXPECT_TRUE records a failed encode but doesn't stop the test, so the caller then works on
// whatever out holds.
std::vector<uint8_t> Encoded(ContentCoding coding, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(EncodeBody(coding, bytes, out));
  return out;
}

constexpr ContentCoding kCodings[] = {ContentCoding::Identity, ContentCoding::Gzip, ContentCoding::Deflate,
                                      ContentCoding::RawDeflate, ContentCoding::Brotli};

TEST(ContentCoding, HeaderValues) {
  // Case and surrounding spaces don't matter. A list such as "gzip, br" gives nullopt, just like a
  // coding that isn't known.
  const std::pair<const char*, std::optional<ContentCoding>> cases[] = {
      {"", ContentCoding::Identity},     {" identity ", ContentCoding::Identity}, {"gzip", ContentCoding::Gzip},
      {"X-GZIP", ContentCoding::Gzip},   {"deflate", ContentCoding::Deflate},     {"br", ContentCoding::Brotli},
      {"zstd", std::nullopt},            {"gzip, br", std::nullopt},              {"compress", std::nullopt},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(ParseContentEncoding(value), expected) << value;
}

TEST(ContentCoding, RoundTripEveryCoding) {
  // The fixed seed gives the same noise on each run. Random bytes hardly compress, so here the
  // encoded stream is about as long as the body.
  std::mt19937 random(7);
  std::vector<uint8_t> noise(300000);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  const std::vector<uint8_t> bodies[] = {{}, Bytes("<script>alert(1)</script>"), noise};
  for (ContentCoding coding : kCodings) {
    for (const auto& body : bodies) {
      DecodeResult result = DecodeBody(coding, Encoded(coding, body), {});
      ASSERT_EQ(result.Status, DecodeStatus::Ok) << static_cast<int>(coding) << " " << result.Error;
      EXPECT_EQ(result.Bytes, body);
      EXPECT_EQ(result.Coding, coding);  // a raw "deflate" body is told apart, to be encoded back raw
    }
  }
}

TEST(ContentCoding, RawDeflateSentAsDeflate) {
  std::vector<uint8_t> body = Bytes("<html><script>x()</script></html>");
  // The header name "deflate" is used for both zlib-wrapped and raw streams, so the decoder must
  // accept raw data here and report what it found, not what it was asked for.
  DecodeResult result = DecodeBody(ContentCoding::Deflate, Encoded(ContentCoding::RawDeflate, body), {});
  ASSERT_EQ(result.Status, DecodeStatus::Ok) << result.Error;
  EXPECT_EQ(result.Bytes, body);
  EXPECT_EQ(result.Coding, ContentCoding::RawDeflate);
}

TEST(ContentCoding, GzipMembersOneAfterAnother) {
  std::vector<uint8_t> stream = Encoded(ContentCoding::Gzip, Bytes("<html>"));
  std::vector<uint8_t> second = Encoded(ContentCoding::Gzip, Bytes("</html>"));
  stream.insert(stream.end(), second.begin(), second.end());
  // A gzip stream may hold several members. A decoder that stops at the first end marker would
  // return only "<html>".
  DecodeResult result = DecodeBody(ContentCoding::Gzip, stream, {});
  ASSERT_EQ(result.Status, DecodeStatus::Ok);
  EXPECT_EQ(result.Bytes, Bytes("<html></html>"));
}

TEST(ContentCoding, BrokenStreamsAreCorrupt) {
  std::vector<uint8_t> body(5000, 'a');
  // Steps through the alphabet by 7, wrapping at 26: a, h, o, v, then 28 % 26 = 2 gives c.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>('a' + i * 7 % 26);
  for (ContentCoding coding : {ContentCoding::Gzip, ContentCoding::Deflate, ContentCoding::Brotli}) {
    std::vector<uint8_t> encoded = Encoded(coding, body);
    // For gzip this cuts off the 8-byte trailer and the last 2 bytes before it. The encoded stream
    // must be longer than 10 bytes.
    std::vector<uint8_t> truncated(encoded.begin(), encoded.end() - 10);
    std::vector<uint8_t> flipped = encoded;
    // Changes bytes 4, 9, 14 and so on. The first four stay intact, so the gzip magic still
    // matches and the damage has to be noticed later.
    for (size_t i = 4; i < flipped.size(); i += 5) flipped[i] ^= 0x5a;
    for (const auto& broken : {truncated, flipped, Bytes("not compressed at all")}) {
      DecodeResult result = DecodeBody(coding, broken, {});
      EXPECT_EQ(result.Status, DecodeStatus::Corrupt) << static_cast<int>(coding);
      EXPECT_TRUE(result.Bytes.empty());
      EXPECT_FALSE(result.Error.empty());
    }
  }
}

TEST(ContentCoding, BombsStopAtTheLimits) {
  std::vector<uint8_t> zeros(8u << 20, 0);
  DecodeLimits small;
  small.MaxDecoded = 1u << 20;
  // A ratio cap of a million to one leaves the 1 MiB size limit as the one under test.
  small.MaxRatio = 1000000;
  DecodeLimits ratio;  // 16 MiB allowed, but 8 MiB from a few KB is far past 100 to 1
  for (ContentCoding coding : {ContentCoding::Gzip, ContentCoding::Deflate, ContentCoding::Brotli}) {
    std::vector<uint8_t> bomb = Encoded(coding, zeros);
    for (const DecodeLimits& limits : {small, ratio}) {
      DecodeResult result = DecodeBody(coding, bomb, limits);
      EXPECT_EQ(result.Status, DecodeStatus::OverLimit) << static_cast<int>(coding);
      EXPECT_TRUE(result.Bytes.empty());
    }
  }
  // A small page that compresses very well is below the ratio floor.
  std::vector<uint8_t> blanks(200000, ' ');
  // Gzip packs these 200000 equal bytes into a few hundred, well past 100 to 1, yet the result
  // must be Ok.
  EXPECT_EQ(DecodeBody(ContentCoding::Gzip, Encoded(ContentCoding::Gzip, blanks), {}).Status, DecodeStatus::Ok);
  // The size limit holds for an identity body too.
  EXPECT_EQ(DecodeBody(ContentCoding::Identity, zeros, small).Status, DecodeStatus::OverLimit);
}

}  // namespace
}  // namespace zema::icap

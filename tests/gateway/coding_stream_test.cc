// The streamed codecs against the whole-body ones: any piece size decodes to the same bytes, stacked
// codings come off in order, and what the encoder flushed so far is decodable before it finishes.
#include "coding_stream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace zema::icap {
namespace {

// Applies the codings in list order, each over the output of the one before, so the last one
// listed is the outermost layer. A failed EncodeBody is only recorded as an EXPECT failure, and
// the helper still returns whatever bytes it has.
std::vector<uint8_t> Encode(const std::vector<ContentCoding>& codings, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> bytes = body;
  for (ContentCoding coding : codings) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(EncodeBody(coding, bytes, out));
    bytes = std::move(out);
  }
  return bytes;
}

struct Decoded {
  DecodeStatus Status;
  std::vector<uint8_t> Bytes;
};

// Stops at the first status other than Ok and calls Finish only when each Feed succeeded, so the
// returned status is the first failure. An empty body goes straight to Finish. The piece size must
// not be 0, or the loop would never advance.
Decoded DecodeInPieces(const std::vector<ContentCoding>& codings, const std::vector<uint8_t>& body, size_t piece,
                       const DecodeLimits& limits = {}) {
  StreamDecoder decoder(codings, limits);
  Decoded d{DecodeStatus::Ok, {}};
  // The last piece is cut to what is left: 20 bytes in pieces of 13 are fed as 13 and then 7.
  for (size_t at = 0; at < body.size() && d.Status == DecodeStatus::Ok; at += piece)
    d.Status = decoder.Feed(std::span(body).subspan(at, std::min(piece, body.size() - at)), d.Bytes);
  if (d.Status == DecodeStatus::Ok) d.Status = decoder.Finish(d.Bytes);
  return d;
}

// The fixed seed gives the same text on each call, so a shorter page is a prefix of a longer one.
// The loop overshoots by up to a line and the return cuts to the exact size.
std::vector<uint8_t> Page(size_t size) {
  std::mt19937 random(3);
  std::string text;
  while (text.size() < size) text += "<p>word " + std::to_string(random() % 5000) + "</p>\n";
  return {text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size)};
}

TEST(CodingStream, HeaderLists) {
  using C = ContentCoding;
  // Blanks around a name and empty elements are skipped, and identity adds no layer. One unknown
  // coding makes the whole list nullopt, which differs from the empty list that means an uncoded
  // body.
  const std::pair<const char*, std::optional<std::vector<C>>> cases[] = {
      {"", std::vector<C>{}},
      {"identity", std::vector<C>{}},
      {"gzip", std::vector<C>{C::Gzip}},
      {"gzip, br", std::vector<C>{C::Gzip, C::Brotli}},
      {" deflate ,gzip,, identity", std::vector<C>{C::Deflate, C::Gzip}},
      {"gzip, zstd", std::nullopt},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(ParseContentEncodings(value), expected) << value;
}

TEST(CodingStream, PiecesOfAnySizeDecodeAsTheWholeBody) {
  using C = ContentCoding;
  const std::vector<uint8_t> page = Page(200000);
  const std::vector<std::vector<C>> stacks = {
      {}, {C::Gzip}, {C::Deflate}, {C::RawDeflate}, {C::Brotli}, {C::Gzip, C::Brotli}, {C::Brotli, C::Deflate}};
  for (const auto& codings : stacks) {
    const std::vector<uint8_t> body = Encode(codings, page);
    // Pieces of one byte split each header and symbol of a coding; body.size() + 1 puts the whole
    // body into a single Feed.
    for (size_t piece : {size_t{1}, size_t{13}, size_t{8192}, body.size() + 1}) {
      Decoded d = DecodeInPieces(codings, body, piece);
      ASSERT_EQ(d.Status, DecodeStatus::Ok) << codings.size() << " codings, pieces of " << piece;
      EXPECT_EQ(d.Bytes, page);
    }
    StreamDecoder decoder(codings, {});
    std::vector<uint8_t> out;
    ASSERT_EQ(decoder.Feed(body, out), DecodeStatus::Ok);
    EXPECT_EQ(decoder.Codings(), codings);
  }
  // Two gzip members in a row are one body, also when a piece ends just between them.
  std::vector<uint8_t> first = Encode({C::Gzip}, Page(1000)), both = first;
  const std::vector<uint8_t> second = Encode({C::Gzip}, Page(500));
  both.insert(both.end(), second.begin(), second.end());
  // With first.size() as the piece size the first Feed ends exactly at the end of the first
  // member, where a decoder could take the body for complete.
  Decoded d = DecodeInPieces({C::Gzip}, both, first.size());
  ASSERT_EQ(d.Status, DecodeStatus::Ok);
  EXPECT_EQ(d.Bytes.size(), 1500u);
}

TEST(CodingStream, BrokenAndBombsStop) {
  using C = ContentCoding;
  const std::vector<uint8_t> page = Page(100000);
  for (C coding : {C::Gzip, C::Deflate, C::Brotli}) {
    std::vector<uint8_t> body = Encode({coding}, page);
    // Half a stream may decode without an error as far as it goes, so Finish has to notice that
    // the end is absent.
    body.resize(body.size() / 2);
    EXPECT_EQ(DecodeInPieces({coding}, body, 1000).Status, DecodeStatus::Corrupt) << static_cast<int>(coding);
    std::vector<uint8_t> garbage(5000, 0xAB);
    EXPECT_EQ(DecodeInPieces({coding}, garbage, 1000).Status, DecodeStatus::Corrupt) << static_cast<int>(coding);
  }
  // Deflate shrinks 8 MiB of zeros about a thousandfold, so a few small pieces are enough to
  // exceed the default limits.
  const std::vector<uint8_t> zeros(8u << 20, 0);
  EXPECT_EQ(DecodeInPieces({C::Gzip}, Encode({C::Gzip}, zeros), 4096).Status, DecodeStatus::OverLimit);
  DecodeLimits small;
  // The limit also holds with no coding at all: 12 pieces of 4096 bytes make 49152, and the 13th
  // brings 53248, over 50000.
  small.MaxDecoded = 50000;
  EXPECT_EQ(DecodeInPieces({}, page, 4096, small).Status, DecodeStatus::OverLimit);
}

TEST(CodingStream, EachFlushIsDecodableAndTheEndIsWhole) {
  using C = ContentCoding;
  const std::vector<uint8_t> page = Page(150000);
  for (const std::vector<C>& codings : std::vector<std::vector<C>>{{C::Gzip}, {C::Brotli}, {C::RawDeflate, C::Brotli}}) {
    StreamEncoder encoder(codings);
    StreamDecoder decoder(codings, {});
    std::vector<uint8_t> encoded, decoded;
    for (size_t at = 0; at < page.size(); at += 10000) {
      // Only the new encoded bytes may reach the decoder in each round, while decoded keeps
      // growing. After the second round it must hold 20000 bytes.
      encoded.clear();
      const size_t n = std::min<size_t>(10000, page.size() - at);
      ASSERT_TRUE(encoder.Feed(std::span(page).subspan(at, n), encoded));
      ASSERT_EQ(decoder.Feed(encoded, decoded), DecodeStatus::Ok);
      ASSERT_EQ(decoded.size(), at + n) << "not flushed";  // the client has every byte sent so far
    }
    encoded.clear();
    // Finish can still emit closing bytes of the codings, so the decoder is fed them before its
    // own Finish checks for a complete end.
    ASSERT_TRUE(encoder.Finish(encoded));
    ASSERT_EQ(decoder.Feed(encoded, decoded), DecodeStatus::Ok);
    ASSERT_EQ(decoder.Finish(decoded), DecodeStatus::Ok);
    EXPECT_EQ(decoded, page);
  }
}

}  // namespace
}  // namespace zema::icap

// The stream hash: one value however the stream is cut, another for any other run of bytes.
#include "runtime/stream_hash.h"

#include <gtest/gtest.h>

#include <vector>

namespace zema::host {
namespace {

uint64_t HashInPieces(const std::vector<uint8_t>& bytes, size_t piece) {
  StreamHash hash;
  for (size_t at = 0; at < bytes.size(); at += piece)
    hash.Add(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at)));
  return hash.Value();
}

TEST(StreamHashTest, SameForEveryCutDifferentForOtherBytes) {
  std::vector<uint8_t> bytes(1000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  const uint64_t whole = HashInPieces(bytes, bytes.size());
  for (size_t piece : {1, 2, 7, 31, 32, 33, 64, 999}) EXPECT_EQ(HashInPieces(bytes, piece), whole) << piece;

  // A byte changed in a full block, in the part past the last block, or one more zero byte.
  for (size_t at : {0, 17, 500, 990, 999}) {
    std::vector<uint8_t> other = bytes;
    other[at] ^= 1;
    EXPECT_NE(HashInPieces(other, 7), whole) << at;
  }
  std::vector<uint8_t> longer = bytes;
  longer.push_back(0);
  EXPECT_NE(HashInPieces(longer, 7), whole);
  EXPECT_NE(HashInPieces({0}, 1), StreamHash().Value());
}

}  // namespace
}  // namespace zema::host

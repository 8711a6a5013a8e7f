/*
 * Checks how a block is recognised as UTF-16 from its first two bytes and how it is then copied
 * down to one byte per character. Both tests run a table of cases and compare the trace lines as
 * well as the results. One TraceCapture serves a whole table, and Take empties it after each case,
 * so a case sees only its own lines.
 */
#include "processor/utf16_narrowing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process_call/trace_capture.h"

namespace zema {
namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

const std::string kBigEndianMark = "BOM found: big endian\n";
const std::string kLittleEndianMark = "BOM found: little endian\n";
const std::string kZeroBigEndian = "Zero byte found: assuming big endian\n";
const std::string kZeroLittleEndian = "Zero byte found: assuming little endian\n";
// This line has no newline at its end, unlike the others, and the comparison is exact.
const std::string kOdd = "*** Odd number of bytes in Unicode script.";

std::string NonAscii(const char* code) { return std::string("*** Non-ASCII (0x") + code + ") in Unicode script\n"; }

TEST(DetectUtf16, RulesInOrderWithTheirTraceLines) {
  struct Case {
    Bytes First;
    bool Wide;
    uint8_t BigEndian;  // expected byte order; 7 (the value set before) when it must stay untouched
    Lines Trace;
  };
  // A zero first byte is tested before a zero second byte: 00 00 fits both rules and must come out
  // as big endian.
  const Case cases[] = {
      {{0xFE, 0xFF}, true, 1, {kBigEndianMark}},
      {{0xFF, 0xFE}, true, 0, {kLittleEndianMark}},
      {{0x00, 0x41}, true, 1, {kZeroBigEndian}},
      {{0x00, 0x00}, true, 1, {kZeroBigEndian}},
      {{0x00, 0xFE}, true, 1, {kZeroBigEndian}},
      {{0x41, 0x00}, true, 0, {kZeroLittleEndian}},
      {{0xFE, 0x00}, true, 0, {kZeroLittleEndian}},  // not a mark: the character U+00FE
      {{0xFF, 0x00}, true, 0, {kZeroLittleEndian}},
      {{0x61, 0x62}, false, 7, {}},
      {{0x2D, 0x4E}, false, 7, {}},  // U+4E2D without a mark is not recognised
      {{0xFF, 0xFF}, false, 7, {}},
  };
  test::TraceCapture trace;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.First));
    // 7 is neither of the two byte orders, so a write to the output shows even when the function
    // answers false.
    uint8_t bigEndian = 7;
    EXPECT_EQ(DetectUtf16(c.First.data(), &bigEndian), c.Wide);
    EXPECT_EQ(bigEndian, c.BigEndian);
    EXPECT_EQ(trace.Take(), c.Trace);
  }
}

TEST(NarrowUtf16, KeepsCharactersBelow0100AndTracesEveryDroppedOne) {
  struct Case {
    const char* Name;
    Bytes Block;
    bool BigEndian;
    Bytes Narrow;
    Lines Trace;
  };
  const Case cases[] = {
      {"little-endian AB", {0x41, 0x00, 0x42, 0x00}, false, {0x41, 0x42}, {}},
      {"big-endian AB", {0x00, 0x41, 0x00, 0x42}, true, {0x41, 0x42}, {}},
      {"little-endian mark is dropped", {0xFF, 0xFE, 0x41, 0x00}, false, {0x41}, {NonAscii("FEFF")}},
      {"big-endian mark, odd length", {0xFE, 0xFF, 0x00, 0x41, 0x00}, true, {0x41}, {kOdd, NonAscii("FEFF")}},
      {"U+00FE passes", {0xFE, 0x00}, false, {0xFE}, {}},
      {"U+0080..U+00FF and U+0000 pass", {0x80, 0x00, 0xFF, 0x00, 0x00, 0x00}, false, {0x80, 0xFF, 0x00}, {}},
      {"dropped character leaves no gap",
       {0x41, 0x00, 0x2D, 0x4E, 0x42, 0x00},
       false,
       {0x41, 0x42},
       {NonAscii("4E2D")}},
      {"only a mark", {0xFF, 0xFE}, false, {}, {NonAscii("FEFF")}},
      {"high byte in either order", {0x01, 0x00, 0x00, 0x41}, true, {0x41}, {NonAscii("0100")}},
  };
  test::TraceCapture trace;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const NarrowCopy copy = NarrowUtf16(c.Block.data(), static_cast<int32_t>(c.Block.size()), c.BigEndian);
    // The copy is sized from the block before anything is dropped, at half its length rounded
    // down. The 5-byte case gives 2 bytes; its mark is dropped, so Count is 1 and one zero byte is
    // left over.
    EXPECT_EQ(copy.Bytes.size(), c.Block.size() / 2);
    ASSERT_LE(copy.Count, copy.Bytes.size());
    // Only Count tells where the text ends, since U+0000 is kept and a zero byte can be part of
    // it.
    EXPECT_EQ(Bytes(copy.Bytes.begin(), copy.Bytes.begin() + copy.Count), c.Narrow);
    // The rest of the copy stays zero.
    EXPECT_EQ(Bytes(copy.Bytes.begin() + copy.Count, copy.Bytes.end()), Bytes(copy.Bytes.size() - copy.Count, 0));
    EXPECT_EQ(trace.Take(), c.Trace);
  }
}

}  // namespace
}  // namespace zema

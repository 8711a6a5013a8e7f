/*
 * Checks a spool that keeps bytes in a small memory window and moves them to a temporary file once
 * they no longer fit. The fixture appends a known byte pattern and keeps its own copy, against
 * which reads, the window and the spill file are compared. Fixed cases use small capacities, so
 * that window positions can be worked out by hand, and look directly at the spool's fields. A
 * randomised test then mixes appends and reads and checks the same invariants after each step.
 * Spools are created on the fixture's faulty_ services, which also show whether anything is left
 * after the destroy.
 */
#include "stream/spool_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "stream/stream_fixture.h"

namespace zema::test {
namespace {

// data_ holds the pattern and appended_ counts how much of it the spool has accepted. Both
// describe a single spool, so a test should append through AppendNext to one spool only.
class SpoolTest : public StreamTest {
 protected:
  SpoolBuffer* Make(uint32_t capacity) {
    SpoolBuffer* spool = nullptr;
    EXPECT_EQ(CreateSpool(faulty_.Services(), capacity, &spool), SPOOL_OK);
    return spool;
  }
  // Appends bytes [from, from + count) of data_ (growing data_ as needed).
  SpoolStatus AppendNext(SpoolBuffer* spool, uint32_t count) {
    // appended_ moves on only after success, so after a failed append the next call offers the
    // same bytes again. The pattern starts 3, 10, 17 and repeats after 256 bytes.
    const size_t from = appended_;
    while (data_.size() < from + count) data_.push_back(static_cast<uint8_t>(data_.size() * 7 + 3));
    const SpoolStatus status = AppendSpool(spool, count, data_.data() + from);
    if (status == SPOOL_OK) appended_ += count;
    return status;
  }
  void ExpectRead(SpoolBuffer* spool, uint32_t position, uint32_t count) {
    // The extra byte is a guard: it must still be 0xEE after the read, or the spool wrote beyond
    // the request.
    std::vector<uint8_t> out(count + 1, 0xEE);
    ASSERT_EQ(ReadSpool(spool, position, out.data(), count), SPOOL_OK) << position << "+" << count;
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + count, data_.begin() + position)) << position;
    EXPECT_EQ(out[count], 0xEE) << "wrote past the request";
  }
  // Cuts at appended_, because data_ may hold further bytes from an append that failed.
  std::vector<uint8_t> Appended() const { return {data_.begin(), data_.begin() + static_cast<long>(appended_)}; }

  std::vector<uint8_t> data_;
  size_t appended_ = 0;
};

TEST_F(SpoolTest, FillsItsWindowInMemoryThenSpillsAllNineBytes) {
  SpoolBuffer* spool = Make(8);
  ASSERT_EQ(AppendNext(spool, 3), SPOOL_OK);
  ASSERT_EQ(AppendNext(spool, 5), SPOOL_OK);
  EXPECT_EQ(spool->SpillFile, nullptr);
  EXPECT_FALSE(HasSpillFile());
  // Exactly full still counts as fitting; only the ninth byte forces the file.
  EXPECT_EQ(spool->WindowFill, 8u);

  ASSERT_EQ(AppendNext(spool, 1), SPOOL_OK);
  ASSERT_NE(spool->SpillFile, nullptr);
  // Made through the table; a private file may reach the directory only once its bytes leave memory.
  EXPECT_EQ(faulty_.TempFilesCreated, 1);
  EXPECT_EQ(SpillFileBytes(spool), Appended());
  EXPECT_EQ(spool->Length, 9u);
  // After the spill all nine bytes are in the file and the window keeps the last half of its
  // capacity: 9 - 4 = 5, so bytes 5..8.
  EXPECT_EQ(spool->WindowStart, 5u);
  EXPECT_EQ(spool->WindowFill, 4u);
  EXPECT_TRUE(std::equal(spool->Window, spool->Window + 4, data_.begin() + 5));
  EXPECT_EQ(DestroySpool(spool), SPOOL_OK);
  ExpectNothingLeft(faulty_);
}

TEST_F(SpoolTest, LargeFirstAppendGoesToTheFileAndKeepsTheLastHalfWindow) {
  SpoolBuffer* spool = Make(8);
  ASSERT_EQ(AppendNext(spool, 20), SPOOL_OK);
  EXPECT_EQ(SpillFileBytes(spool), Appended());
  // The append is larger than the whole window, so only its tail stays in memory: 20 - 4 = 16,
  // bytes 16..19.
  EXPECT_EQ(spool->WindowStart, 16u);
  EXPECT_EQ(spool->WindowFill, 4u);
  ExpectRead(spool, 16, 4);
  EXPECT_EQ(DestroySpool(spool), SPOOL_OK);
  ExpectNothingLeft(faulty_);
}

TEST_F(SpoolTest, AppendAfterRecentringReadSpillsAndEndsTheWindowAtTheEnd) {
  SpoolBuffer* spool = Make(8);
  ASSERT_EQ(AppendNext(spool, 30), SPOOL_OK);
  ExpectRead(spool, 10, 2);  // re-centres: margin 3, window 7..15
  EXPECT_EQ(spool->WindowStart, 7u);
  EXPECT_EQ(spool->WindowFill, 8u);
  // The window now covers 7..14 and no longer touches the end at 30, so the new byte cannot simply
  // be added to it. The window must move to the last four bytes, 27..30.
  ASSERT_EQ(AppendNext(spool, 1), SPOOL_OK);
  EXPECT_EQ(spool->WindowStart + spool->WindowFill, spool->Length);
  EXPECT_EQ(spool->WindowFill, 4u);
  EXPECT_EQ(SpillFileBytes(spool), Appended());
  EXPECT_EQ(DestroySpool(spool), SPOOL_OK);
}

TEST_F(SpoolTest, RangesAtAndBeyondTheEnd) {
  SpoolBuffer* spool = Make(8);
  ASSERT_EQ(AppendNext(spool, 12), SPOOL_OK);
  uint8_t byte = 0;
  // The end itself is a valid position for an empty read, with or without a buffer. Position 13
  // lies beyond the end and is refused even for zero bytes.
  EXPECT_EQ(ReadSpool(spool, 12, &byte, 0), SPOOL_OK);
  EXPECT_EQ(ReadSpool(spool, 12, nullptr, 0), SPOOL_OK);
  EXPECT_EQ(ReadSpool(spool, 12, &byte, 1), SPOOL_BAD_ARGUMENT);
  EXPECT_EQ(ReadSpool(spool, 13, &byte, 0), SPOOL_BAD_ARGUMENT);
  // In 32 bits 1 + 0xFFFFFFFF is 0, which would pass a simple comparison with the length.
  EXPECT_EQ(ReadSpool(spool, 1, &byte, 0xFFFFFFFFu), SPOOL_BAD_ARGUMENT);  // position + count wraps
  EXPECT_EQ(ReadSpool(spool, 0, nullptr, 1), SPOOL_BAD_ARGUMENT);
  EXPECT_EQ(ReadSpool(nullptr, 0, &byte, 1), SPOOL_BAD_ARGUMENT);
  EXPECT_EQ(AppendSpool(nullptr, 1, &byte), SPOOL_BAD_ARGUMENT);
  EXPECT_EQ(AppendSpool(spool, 1, nullptr), SPOOL_BAD_ARGUMENT);
  EXPECT_EQ(AppendSpool(spool, 0, nullptr), SPOOL_OK);
  // None of the refused calls, nor the empty append, may change the length.
  EXPECT_EQ(spool->Length, 12u);
  EXPECT_EQ(DestroySpool(spool), SPOOL_OK);
  EXPECT_EQ(DestroySpool(nullptr), SPOOL_BAD_ARGUMENT);
}

TEST_F(SpoolTest, CreateRefusesMissingArgumentsAndTinyWindows) {
  SpoolBuffer* spool = reinterpret_cast<SpoolBuffer*>(&faulty_);  // must stay untouched
  EXPECT_EQ(CreateSpool(faulty_.Services(), 8, nullptr), SPOOL_BAD_ARGUMENT);
  EXPECT_EQ(CreateSpool(nullptr, 8, &spool), SPOOL_BAD_ARGUMENT);
  EXPECT_EQ(CreateSpool(faulty_.Services(), 1, &spool), SPOOL_BAD_ARGUMENT);
  EXPECT_EQ(CreateSpool(faulty_.Services(), 0, &spool), SPOOL_BAD_ARGUMENT);
  EXPECT_EQ(spool, reinterpret_cast<SpoolBuffer*>(&faulty_));
  ExpectNothingLeft(faulty_);
}

TEST_F(SpoolTest, RecentringReadsClampAtBothEnds) {
  SpoolBuffer* spool = Make(8);
  ASSERT_EQ(AppendNext(spool, 40), SPOOL_OK);
  // Margin (8 - 2) / 2 = 3 would start the window at -2, so it is clamped to 0.
  ExpectRead(spool, 1, 2);
  EXPECT_EQ(spool->WindowStart, 0u);
  // The read above moved the window to the front, so this one must centre again. 37 - 3 = 34 would
  // reach past the end at 40, so the start is clamped to 40 - 8 = 32.
  ExpectRead(spool, 37, 2);
  EXPECT_EQ(spool->WindowStart, 32u);
  EXPECT_EQ(spool->WindowFill, 8u);
  ExpectRead(spool, 20, 8);  // a whole window: margin 0
  EXPECT_EQ(spool->WindowStart, 20u);
  EXPECT_EQ(DestroySpool(spool), SPOOL_OK);
}

TEST_F(SpoolTest, ReadAcrossFlushedAndPendingBytesFlushesTheTail) {
  SpoolBuffer* spool = Make(8);
  ASSERT_EQ(AppendNext(spool, 9), SPOOL_OK);  // file 0..8, window 5..8
  ASSERT_EQ(AppendNext(spool, 3), SPOOL_OK);  // pending 9..11 in the window only
  // The three new bytes fit beside the four kept ones (7 of 8), so the file has not grown yet.
  EXPECT_EQ(SpillFileBytes(spool).size(), 9u);
  ExpectRead(spool, 2, 8);  // bytes 2..9: in neither the window nor the file alone
  EXPECT_EQ(SpillFileBytes(spool), Appended());
  EXPECT_EQ(DestroySpool(spool), SPOOL_OK);
}

TEST_F(SpoolTest, LargeReadLeavesTheWindowAlone) {
  SpoolBuffer* spool = Make(8);
  ASSERT_EQ(AppendNext(spool, 50), SPOOL_OK);
  ASSERT_EQ(AppendNext(spool, 2), SPOOL_OK);
  // The window holds 46..51 here: four bytes kept from the first append and the two pending ones.
  // The read of 40 bytes is larger than the window and must leave it as it is.
  const uint32_t start = spool->WindowStart;
  const uint32_t fill = spool->WindowFill;
  ExpectRead(spool, 3, 40);
  EXPECT_EQ(spool->WindowStart, start);
  EXPECT_EQ(spool->WindowFill, fill);
  // Covers the whole spool, including the last two bytes, which were appended to the window after
  // the spill.
  ExpectRead(spool, 0, 52);
  EXPECT_EQ(DestroySpool(spool), SPOOL_OK);
  ExpectNothingLeft(faulty_);
}

// 0xFFFFFFFF is the file length's failure value, so the length stops at 0xFFFFFFFE instead of wrapping.
// The spool is placed near the limit by hand: no test writes 4 GiB.
TEST_F(SpoolTest, LengthStopsBelowTheFailureValue) {
  SpoolBuffer* spool = Make(64);
  // Moving both fields keeps the empty window at the end of the spool, as an append expects. Only
  // appends are allowed after this, since the earlier bytes do not exist.
  spool->Length = spool->WindowStart = 0xFFFFFFF0u;
  const std::vector<uint8_t> bytes(32, 1);
  // 0xFFFFFFF0 + 15 is exactly the failure value 0xFFFFFFFF, while adding 32 would wrap to 0x10.
  // Adding 14 reaches 0xFFFFFFFE, the largest length accepted.
  EXPECT_EQ(AppendSpool(spool, 15, bytes.data()), SPOOL_BAD_ARGUMENT);
  EXPECT_EQ(AppendSpool(spool, 32, bytes.data()), SPOOL_BAD_ARGUMENT);
  EXPECT_EQ(spool->Length, 0xFFFFFFF0u);
  EXPECT_EQ(AppendSpool(spool, 14, bytes.data()), SPOOL_OK);
  EXPECT_EQ(spool->Length, SPOOL_MAX_LENGTH);
  EXPECT_EQ(AppendSpool(spool, 1, bytes.data()), SPOOL_BAD_ARGUMENT);
  // 14 bytes fit the window of 64, so the spill depends on the window's fill and not on the
  // length.
  EXPECT_EQ(spool->SpillFile, nullptr);
  EXPECT_EQ(DestroySpool(spool), SPOOL_OK);
}

// The invariants that every operation keeps, checked against a plain copy of the data.
void ExpectInvariants(SpoolBuffer* spool, const std::vector<uint8_t>& model) {
  ASSERT_EQ(spool->Length, model.size());
  // The sum is taken in 64 bits, so that a wrapped 32-bit sum cannot pass as a small one.
  ASSERT_LE(static_cast<uint64_t>(spool->WindowStart) + spool->WindowFill, spool->Length);
  ASSERT_LE(spool->WindowFill, spool->Capacity);
  ASSERT_TRUE(std::equal(spool->Window, spool->Window + spool->WindowFill, model.begin() + spool->WindowStart));
  // Without a file the window is the only storage, so it must hold everything from position 0.
  if (spool->SpillFile == nullptr) {
    ASSERT_EQ(spool->WindowStart, 0u);
    ASSERT_EQ(spool->WindowFill, spool->Length);
    return;
  }
  const std::vector<uint8_t> file = SpillFileBytes(spool);
  ASSERT_LE(file.size(), model.size());
  ASSERT_TRUE(std::equal(file.begin(), file.end(), model.begin()));
  // The file may lag behind, but then the window must end at the spool's end and contain all the
  // missing bytes. Together they cover the whole spool.
  if (file.size() < model.size()) {
    ASSERT_EQ(spool->WindowStart + spool->WindowFill, spool->Length);
    ASSERT_LE(model.size() - file.size(), spool->WindowFill);
  }
}

class SpoolDifferentialTest : public StreamTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(SpoolDifferentialTest, RandomAppendsAndReadsMatchAByteVector) {
  const uint32_t capacity = GetParam();
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    // The seed is fixed for each run and capacity, so a failure can be repeated: seed 1 with
    // capacity 2 gives 7921.
    std::mt19937 random(seed * 7919 + capacity);
    SpoolBuffer* spool = nullptr;
    ASSERT_EQ(CreateSpool(faulty_.Services(), capacity, &spool), SPOOL_OK);
    std::vector<uint8_t> model;
    for (int step = 0; step < 400; ++step) {
      // 0 is an append that may exceed the window, 1 to 4 are small appends, 5 to 7 reads
      // anywhere, 8 reads up to the end and 9 starts near the end. An empty spool gets an append
      // whatever the pick.
      const uint32_t pick = random() % 10;
      if (pick < 5 || model.empty()) {
        // Mostly small appends, some around and above the window size.
        const uint32_t count = pick == 0 ? random() % (3 * capacity + 2) : random() % (capacity / 2 + 2);
        // With capacity 8 the count is 0..25 for pick 0 and 0..5 otherwise, so empty appends are
        // covered too.
        const std::vector<uint8_t> bytes = Pattern(count, random());
        ASSERT_EQ(AppendSpool(spool, count, bytes.data()), SPOOL_OK);
        model.insert(model.end(), bytes.begin(), bytes.end());
      } else {
        const uint32_t length = static_cast<uint32_t>(model.size());
        // Pick 9 starts at most three bytes before the end; other picks may also start exactly at
        // the end.
        const uint32_t position = pick == 9 ? length - random() % std::min<uint32_t>(length, 4) : random() % (length + 1);
        const uint32_t room = length - position;
        // Ordinary reads take at most capacity + 2 bytes, so some are larger than the window. At
        // the end there is no room, and the count is 0.
        const uint32_t count = room == 0 ? 0 : (pick == 8 ? room : random() % std::min(room + 1, capacity + 3));
        std::vector<uint8_t> out(count);
        ASSERT_EQ(ReadSpool(spool, position, out.data(), count), SPOOL_OK);
        ASSERT_TRUE(std::equal(out.begin(), out.end(), model.begin() + position)) << position << "+" << count;
      }
      ExpectInvariants(spool, model);
      // A fatal assertion inside ExpectInvariants leaves only that function, so the loop has to
      // stop the test itself.
      if (HasFatalFailure()) return;
    }
    EXPECT_EQ(DestroySpool(spool), SPOOL_OK);
    ExpectNothingLeft(faulty_);
  }
}

// 2 is the smallest window tried, as a window of 1 is refused. 3 and 17 are odd, so their half is
// not a whole number.
INSTANTIATE_TEST_SUITE_P(Capacities, SpoolDifferentialTest, ::testing::Values(2u, 3u, 8u, 17u, 64u, 512u));

}  // namespace
}  // namespace zema::test

// Every services call that the spool buffer and the token stream make, failed in turn (once, then from
// there on), and failed by a short transfer: each operation reports its documented status, bytes already
// stored never change, and destroying afterwards leaves no block, no FileRecord and no spill file.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "faults/faulty_services.h"
#include "stream/spool_buffer.h"
#include "stream/stream_fixture.h"
#include "stream/token_stream.h"

namespace zema::test {
namespace {

constexpr uint64_t SLOTS_TRANSFER = SlotBit(6) | SlotBit(7);

// The documented failure of a file slot is SPOOL_IO_ERROR; appends and reads allocate nothing.
void ExpectStoredBytes(SpoolBuffer* spool, const std::vector<uint8_t>& data, bool mustSucceed) {
  std::vector<uint8_t> out(spool->Length + 1);
  const SpoolStatus status = ReadSpool(spool, 0, out.data(), spool->Length);
  if (mustSucceed) {
    ASSERT_EQ(status, SPOOL_OK);
  }
  if (status == SPOOL_OK) {
    ASSERT_TRUE(std::equal(out.begin(), out.begin() + spool->Length, data.begin()));
  }
}

struct SpoolStep {
  bool Append;
  uint32_t A;  // append: count; read: position as a share of the length in percent
  uint32_t B;  // read: count (clamped to the data)
};

constexpr SpoolStep kSpoolScript[] = {
    {true, 3, 0},  {true, 5, 0},   {false, 0, 8},  {true, 1, 0},   {true, 2, 0},  {false, 10, 3},
    {true, 9, 0},  {false, 50, 20}, {true, 4, 0},  {false, 90, 2}, {true, 20, 0}, {false, 0, 2},
    {true, 1, 0},  {false, 40, 7}, {true, 3, 0},   {true, 7, 0},   {false, 99, 1}, {false, 0, 60},
};

void RunSpoolScript(FaultyServices& faulty, const FaultPlan& plan, const ScopedTempDir& dir) {
  std::vector<uint8_t> data = Pattern(4096, 5);
  faulty.Arm(plan);
  SpoolBuffer* spool = nullptr;
  const SpoolStatus created = CreateSpool(faulty.Services(), 8, &spool);
  if (created != SPOOL_OK) {
    EXPECT_EQ(created, SPOOL_NO_MEMORY);
    EXPECT_EQ(spool, nullptr);
    faulty.Disarm();
    ExpectNothingLeft(faulty, dir);
    return;
  }
  for (const SpoolStep& step : kSpoolScript) {
    const uint32_t before = spool->Length;
    if (step.Append) {
      const SpoolStatus status = AppendSpool(spool, step.A, data.data() + before);
      if (status == SPOOL_OK) {
        ASSERT_EQ(spool->Length, before + step.A);
      } else {
        ASSERT_EQ(status, SPOOL_IO_ERROR);
        // Either nothing was taken, or the bytes reached the file and only the window reload failed.
        ASSERT_TRUE(spool->Length == before || spool->Length == before + step.A);
      }
    } else {
      const uint32_t position = before * step.A / 100;
      const uint32_t count = std::min(step.B, before - position);
      std::vector<uint8_t> out(count + 1);
      const SpoolStatus status = ReadSpool(spool, position, out.data(), count);
      if (status == SPOOL_OK) {
        ASSERT_TRUE(std::equal(out.begin(), out.begin() + count, data.begin() + position));
      } else {
        ASSERT_EQ(status, SPOOL_IO_ERROR);
      }
    }
    ASSERT_LE(spool->WindowStart + spool->WindowFill, spool->Length);
  }
  faulty.Disarm();
  // A failed call writes nothing, so the spool recovers fully; a short write may leave the file with bytes
  // it never accounted for, after which reads may fail, but never return wrong bytes.
  const bool recovers = !plan.ShortTransfer;
  ExpectStoredBytes(spool, data, recovers);
  const uint32_t length = spool->Length;
  const SpoolStatus more = AppendSpool(spool, 11, data.data() + length);
  if (recovers) {
    ASSERT_EQ(more, SPOOL_OK);
  }
  ExpectStoredBytes(spool, data, recovers);
  EXPECT_EQ(DestroySpool(spool), SPOOL_OK);
  ExpectNothingLeft(faulty, dir);
}

TEST(SpoolFaults, EveryCallFailingKeepsTheData) {
  ScopedTempDir dir;
  const uint32_t runs = SweepFaults(SLOTS_SPOOL, [&](FaultyServices& faulty, const FaultPlan& plan) {
    SCOPED_TRACE(testing::Message() << "fail at " << plan.FailAt << (plan.Persistent ? " persistent" : ""));
    RunSpoolScript(faulty, plan, dir);
  });
  EXPECT_GT(runs, 40u);  // the script makes many calls: the sweep must have reached them
}

TEST(SpoolFaults, ShortTransfersNeverReturnWrongBytes) {
  ScopedTempDir dir;
  SweepFaults(
      SLOTS_TRANSFER,
      [&](FaultyServices& faulty, const FaultPlan& plan) {
        SCOPED_TRACE(testing::Message() << "short at " << plan.FailAt << (plan.Persistent ? " persistent" : ""));
        RunSpoolScript(faulty, plan, dir);
      },
      true);
}

// A spill write cut short leaves bytes in the file that the spool never counted. Appends that fit the
// window afterwards bring the spool's length up to the file's: the file must still not be taken to hold
// them. (Found by the stream fuzz target.)
TEST(SpoolFaults, BytesOfACutShortSpillAreNeverReadAsData) {
  ScopedTempDir dir;
  FaultyServices faulty;
  const std::vector<uint8_t> data = Pattern(16, 3);
  SpoolBuffer* spool = nullptr;
  ASSERT_EQ(CreateSpool(faulty.Services(), 4, &spool), SPOOL_OK);
  ASSERT_EQ(AppendSpool(spool, 6, data.data()), SPOOL_OK);  // spills; the window keeps bytes 4 and 5
  faulty.Arm({SlotBit(7), 1, false, true});                 // the next write puts 2 of its 3 bytes
  const std::vector<uint8_t> lost = {0xEE, 0xEE, 0xEE};
  ASSERT_EQ(AppendSpool(spool, 3, lost.data()), SPOOL_IO_ERROR);
  ASSERT_EQ(spool->Length, 6u);
  faulty.Disarm();
  ASSERT_EQ(AppendSpool(spool, 2, data.data() + 6), SPOOL_OK);  // in the window
  std::vector<uint8_t> out(8);
  const SpoolStatus read = ReadSpool(spool, 0, out.data(), 8);
  if (read == SPOOL_OK) {
    EXPECT_EQ(out, std::vector<uint8_t>(data.begin(), data.begin() + 8));
  } else {
    EXPECT_EQ(read, SPOOL_IO_ERROR);
  }
  EXPECT_EQ(DestroySpool(spool), SPOOL_OK);
  ExpectNothingLeft(faulty, dir);
}

TEST(SpoolFaults, DestroyReleasesEverythingAndReportsTheWorstFailure) {
  ScopedTempDir dir;
  SweepFaults(SLOTS_SPOOL, [&](FaultyServices& faulty, const FaultPlan& plan) {
    SpoolBuffer* spool = nullptr;
    ASSERT_EQ(CreateSpool(faulty.Services(), 8, &spool), SPOOL_OK);
    const std::vector<uint8_t> data = Pattern(30, 1);
    ASSERT_EQ(AppendSpool(spool, 30, data.data()), SPOOL_OK);
    faulty.Arm(plan);
    const SpoolStatus status = DestroySpool(spool);
    const bool closeFailed = faulty.Calls >= 1 && (plan.FailAt == 1);  // the close is the first call
    if (closeFailed) {
      EXPECT_EQ(status, SPOOL_IO_ERROR);
    } else {
      EXPECT_EQ(status, faulty.Injected > 0 ? SPOOL_NO_MEMORY : SPOOL_OK);
    }
    EXPECT_EQ(faulty.RefusedBlocks.size(), closeFailed ? faulty.Injected - 1 : faulty.Injected);
    faulty.Disarm();
    ExpectNothingLeft(faulty, dir);
  });
}

// ---- token stream ------------------------------------------------------------------------------------

struct EmittedToken {
  uint16_t Code;
  uint32_t Position;  // payload tokens: where the payload starts in the input
  uint32_t Length;    // payload tokens: payload length
  bool HasPayload;
};

// Emits a fixed mix of plain tokens, payloads from memory and payloads read from input until the first
// failure, as the lexer would. Returns the tokens emitted in full; *failure gets the failing status.
std::vector<EmittedToken> EmitScript(TokenStream* stream, const SystemServices* reader, FileRecord* input,
                                     const std::vector<uint8_t>& content, StreamStatus* failure) {
  std::vector<EmittedToken> done;
  *failure = STREAM_OK;
  for (uint32_t i = 0; i < 1300; ++i) {
    StreamStatus status;
    EmittedToken token{static_cast<uint16_t>(0xC000 + i), 0, 0, false};
    if (i % 97 == 5 || i % 401 == 7) {
      const uint32_t length = i % 401 == 7 ? 2500 : (i * 37) % 300;
      const uint32_t position = (i * 131) % (static_cast<uint32_t>(content.size()) - length);
      const uint16_t cls = i % 2 ? TOKEN_STRING : TOKEN_NUMBER;
      token = {cls, position, length, true};
      status = i % 3 == 0 ? EmitInputPayloadToken(stream, cls, reader, input, position, length)
                          : EmitPayloadToken(stream, cls, content.data() + position, length);
    } else {
      status = EmitToken(stream, token.Code);
    }
    if (status != STREAM_OK) {
      *failure = status;
      break;
    }
    done.push_back(token);
  }
  return done;
}

// Reads every token back; with mustSucceed false a failed read is allowed but a wrong byte never is.
void ExpectTokens(TokenStream* stream, const std::vector<EmittedToken>& tokens, const std::vector<uint8_t>& content,
                  bool mustSucceed) {
  for (uint32_t i = 0; i < tokens.size(); ++i) {
    uint16_t code = 0;
    const StreamStatus got = GetTokenCode(stream, i, &code);
    if (mustSucceed) {
      ASSERT_EQ(got, STREAM_OK) << i;
    }
    if (got != STREAM_OK) {
      ASSERT_EQ(got, STREAM_IO_ERROR) << i;
      continue;
    }
    if (!tokens[i].HasPayload) {
      ASSERT_EQ(code, tokens[i].Code) << i;
      continue;
    }
    ASSERT_EQ(code & TOKEN_CLASS_MASK, tokens[i].Code) << i;
    uint32_t length = 0;
    uint32_t offset = 0;
    const StreamStatus found = GetPayload(stream, i, &length, &offset);
    if (mustSucceed) {
      ASSERT_EQ(found, STREAM_OK) << i;
    }
    if (found != STREAM_OK) {
      // A page word that cannot be read makes the page unknown, which the stream reports as a bad argument.
      ASSERT_TRUE(found == STREAM_IO_ERROR || found == STREAM_BAD_ARGUMENT) << i;
      continue;
    }
    ASSERT_EQ(length, tokens[i].Length) << i;
    std::vector<uint8_t> bytes(length + 1);
    const StreamStatus read = ReadPayload(stream, offset, bytes.data(), length);
    if (mustSucceed) {
      ASSERT_EQ(read, STREAM_OK) << i;
    }
    if (read != STREAM_OK) {
      ASSERT_EQ(read, STREAM_IO_ERROR) << i;
      continue;
    }
    ASSERT_TRUE(std::equal(bytes.begin(), bytes.begin() + length, content.begin() + tokens[i].Position)) << i;
  }
}

class StreamFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    content_ = Pattern(6000, 77);
    const SystemServices* svc = GetSystemServices();
    input_ = CreateInputFile(svc, dir_);
    ASSERT_NE(input_, nullptr);
    ASSERT_EQ(svc->FileWrite(svc, input_, content_.data(), 6000), 6000);
  }
  void TearDown() override { EXPECT_EQ(GetSystemServices()->FileClose(GetSystemServices(), input_), 0); }

  void RunStreamScript(FaultyServices& faulty, const FaultPlan& plan) {
    faulty.Arm(plan);
    TokenStream* stream = nullptr;
    const StreamStatus created = CreateTokenStream(faulty.Services(), &stream);
    if (created != STREAM_OK) {
      EXPECT_EQ(created, STREAM_NO_MEMORY);
      EXPECT_EQ(stream, nullptr);
      faulty.Disarm();
      ExpectNothingLeft(faulty, dir_);
      return;
    }
    StreamStatus failure;
    // The faulty table is the input reader too, so reader seeks and reads fail in turn as well.
    const std::vector<EmittedToken> tokens = EmitScript(stream, faulty.Services(), input_, content_, &failure);
    EXPECT_TRUE(failure == STREAM_OK || failure == STREAM_IO_ERROR) << failure;
    ExpectTokens(stream, tokens, content_, false);
    faulty.Disarm();
    ExpectTokens(stream, tokens, content_, !plan.ShortTransfer);
    EXPECT_EQ(DestroyTokenStream(stream), STREAM_OK);
    ExpectNothingLeft(faulty, dir_);
  }

  ScopedTempDir dir_;
  std::vector<uint8_t> content_;
  FileRecord* input_ = nullptr;
};

TEST_F(StreamFaults, EveryCallFailingWhileEmittingAndReading) {
  const uint32_t runs = SweepFaults(SLOTS_SPOOL | SLOTS_READER, [&](FaultyServices& faulty, const FaultPlan& plan) {
    SCOPED_TRACE(testing::Message() << "fail at " << plan.FailAt << (plan.Persistent ? " persistent" : ""));
    RunStreamScript(faulty, plan);
  });
  EXPECT_GT(runs, 40u);
}

TEST_F(StreamFaults, ShortTransfersWhileEmittingAndReading) {
  SweepFaults(
      SLOTS_TRANSFER,
      [&](FaultyServices& faulty, const FaultPlan& plan) {
        SCOPED_TRACE(testing::Message() << "short at " << plan.FailAt << (plan.Persistent ? " persistent" : ""));
        RunStreamScript(faulty, plan);
      },
      true);
}

TEST_F(StreamFaults, ReadsOfAFinishedStream) {
  SweepFaults(SLOTS_SPOOL, [&](FaultyServices& faulty, const FaultPlan& plan) {
    TokenStream* stream = nullptr;
    ASSERT_EQ(CreateTokenStream(faulty.Services(), &stream), STREAM_OK);
    StreamStatus failure;
    const std::vector<EmittedToken> tokens = EmitScript(stream, faulty.Services(), input_, content_, &failure);
    ASSERT_EQ(failure, STREAM_OK);
    faulty.Arm(plan);
    ExpectTokens(stream, tokens, content_, false);
    faulty.Disarm();
    ExpectTokens(stream, tokens, content_, true);
    EXPECT_EQ(DestroyTokenStream(stream), STREAM_OK);
    ExpectNothingLeft(faulty, dir_);
  });
}

TEST_F(StreamFaults, DestroyReleasesEverythingAndRanksFailures) {
  SweepFaults(SLOTS_SPOOL, [&](FaultyServices& faulty, const FaultPlan& plan) {
    TokenStream* stream = nullptr;
    ASSERT_EQ(CreateTokenStream(faulty.Services(), &stream), STREAM_OK);
    StreamStatus failure;
    (void)EmitScript(stream, faulty.Services(), input_, content_, &failure);
    ASSERT_EQ(failure, STREAM_OK);
    ASSERT_NE(stream->CodeStore->SpillFile, nullptr);
    faulty.Arm(plan);
    const StreamStatus status = DestroyTokenStream(stream);
    const auto refused = static_cast<uint32_t>(faulty.RefusedBlocks.size());
    const uint32_t closesFailed = faulty.Injected - refused;
    // A record that cannot be freed overrides everything; then a close failure ranks above a memory one.
    const bool recordRefused = std::find(faulty.RefusedBlocks.begin(), faulty.RefusedBlocks.end(), stream) !=
                               faulty.RefusedBlocks.end();
    if (recordRefused) {
      EXPECT_EQ(status, STREAM_NO_MEMORY);
    } else if (closesFailed > 0) {
      EXPECT_EQ(status, STREAM_IO_ERROR);
    } else {
      EXPECT_EQ(status, refused > 0 ? STREAM_NO_MEMORY : STREAM_OK);
    }
    faulty.Disarm();
    ExpectNothingLeft(faulty, dir_);
  });
}

}  // namespace
}  // namespace zema::test

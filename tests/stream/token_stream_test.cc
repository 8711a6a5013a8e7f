#include "stream/token_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "stream/stream_fixture.h"

namespace zema::test {
namespace {

static_assert(MapSpoolStatus(SPOOL_OK) == STREAM_OK);
static_assert(MapSpoolStatus(SPOOL_NO_MEMORY) == STREAM_NO_MEMORY);
static_assert(MapSpoolStatus(SPOOL_IO_ERROR) == STREAM_IO_ERROR);
static_assert(MapSpoolStatus(SPOOL_BAD_ARGUMENT) == STREAM_BAD_ARGUMENT);
static_assert(MapSpoolStatus(7) == STREAM_BAD_ARGUMENT);

constexpr uint16_t STRING_CLASS = TOKEN_STRING;
constexpr uint16_t NUMBER_CLASS = TOKEN_NUMBER;
constexpr uint16_t KEYWORD = 0x8003;

std::vector<uint8_t> StoreBytes(SpoolBuffer* store) {
  std::vector<uint8_t> bytes(store->Length);
  EXPECT_EQ(ReadSpool(store, 0, bytes.data(), store->Length), SPOOL_OK);
  return bytes;
}

std::vector<uint32_t> PageWords(TokenStream* stream) {
  const std::vector<uint8_t> bytes = StoreBytes(stream->PageIndex);
  std::vector<uint32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), words.size() * 4);  // little-endian host
  return words;
}

class TokenStreamTest : public StreamTest {
 protected:
  void SetUp() override { ASSERT_EQ(CreateTokenStream(faulty_.Services(), &stream_), STREAM_OK); }
  void TearDown() override {
    if (stream_ != nullptr) {
      EXPECT_EQ(DestroyTokenStream(stream_), STREAM_OK);
    }
    ExpectNothingLeft(faulty_);
  }
  uint16_t Code(uint32_t token) {
    uint16_t code = 0;
    EXPECT_EQ(GetTokenCode(stream_, token, &code), STREAM_OK) << token;
    return code;
  }
  // The payload of token, fetched as the scanning does: GetPayload, then ReadPayload.
  std::vector<uint8_t> Payload(uint32_t token, uint32_t* offset = nullptr) {
    uint32_t length = 0;
    uint32_t at = 0;
    EXPECT_EQ(GetPayload(stream_, token, &length, &at), STREAM_OK) << token;
    std::vector<uint8_t> bytes(length + 1);  // never null: a missing destination is refused even for 0
    EXPECT_EQ(ReadPayload(stream_, at, bytes.data(), length), STREAM_OK) << token;
    bytes.pop_back();
    if (offset != nullptr) *offset = at;
    return bytes;
  }

  TokenStream* stream_ = nullptr;
};

TEST_F(TokenStreamTest, NewStreamIsEmptyWithPageWordZero) {
  EXPECT_EQ(GetTokenCount(stream_), 0u);
  EXPECT_EQ(PageWords(stream_), std::vector<uint32_t>{0});
  EXPECT_EQ(stream_->PayloadStore->Length, 0u);
  uint16_t code;
  EXPECT_EQ(GetTokenCode(stream_, 0, &code), STREAM_BAD_ARGUMENT);
  EXPECT_EQ(FindPayloadPage(stream_, 0), -1);
}

TEST_F(TokenStreamTest, StringPayloadRecordLayout) {
  ASSERT_EQ(EmitPayloadToken(stream_, STRING_CLASS, "abc", 3), STREAM_OK);
  EXPECT_EQ(Code(0), 0x6000);
  EXPECT_EQ(StoreBytes(stream_->PayloadStore), (std::vector<uint8_t>{3, 0, 0, 0, 'a', 'b', 'c'}));
  EXPECT_EQ(StoreBytes(stream_->CodeStore), (std::vector<uint8_t>{0x00, 0x60}));
  uint32_t offset = 0;
  EXPECT_EQ(Payload(0, &offset), (std::vector<uint8_t>{'a', 'b', 'c'}));
  EXPECT_EQ(offset, 4u);
  // The class keeps only bits 15 to 13; the offset of the next record goes to the low bits.
  ASSERT_EQ(EmitPayloadToken(stream_, NUMBER_CLASS | 0x1FFF, "7", 1), STREAM_OK);
  EXPECT_EQ(Code(1), 0x4000 | 7);
}

TEST_F(TokenStreamTest, MissingPayloadBytes) {
  EXPECT_EQ(EmitPayloadToken(stream_, STRING_CLASS, nullptr, 3), STREAM_BAD_ARGUMENT);
  EXPECT_EQ(GetTokenCount(stream_), 0u);
  EXPECT_EQ(stream_->PayloadStore->Length, 0u);
  ASSERT_EQ(EmitPayloadToken(stream_, STRING_CLASS, nullptr, 0), STREAM_OK);
  EXPECT_EQ(StoreBytes(stream_->PayloadStore), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_TRUE(Payload(0).empty());
}

TEST_F(TokenStreamTest, PayloadEndingExactlyAtAPageWritesItsWord) {
  const std::vector<uint8_t> bytes = Pattern(8188, 1);
  ASSERT_EQ(EmitPayloadToken(stream_, STRING_CLASS, bytes.data(), 8188), STREAM_OK);
  EXPECT_EQ(PageWords(stream_), (std::vector<uint32_t>{0, 1}));
  ASSERT_EQ(EmitPayloadToken(stream_, STRING_CLASS, "xy", 2), STREAM_OK);
  EXPECT_EQ(Code(1), 0x6000);
  uint32_t offset = 0;
  EXPECT_EQ(Payload(1, &offset), (std::vector<uint8_t>{'x', 'y'}));
  EXPECT_EQ(offset, 8196u);
  EXPECT_EQ(Payload(0), bytes);
}

TEST_F(TokenStreamTest, PayloadReachingTwoNewPagesWritesTwoWords) {
  // Token 0's record fills offsets 0 to 7999; tokens 1 to 4 carry no payload.
  ASSERT_EQ(EmitPayloadToken(stream_, STRING_CLASS, Pattern(7996, 2).data(), 7996), STREAM_OK);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(EmitToken(stream_, KEYWORD), STREAM_OK);
  const std::vector<uint8_t> big = Pattern(9000, 3);
  ASSERT_EQ(EmitPayloadToken(stream_, STRING_CLASS, big.data(), 9000), STREAM_OK);  // 8000 to 17003
  EXPECT_EQ(PageWords(stream_), (std::vector<uint32_t>{0, 6, 6}));
  ASSERT_EQ(EmitPayloadToken(stream_, NUMBER_CLASS, "12", 2), STREAM_OK);
  EXPECT_EQ(Code(6), 0x4000 | 620);
  EXPECT_EQ(FindPayloadPage(stream_, 6), 2);
  uint32_t offset = 0;
  EXPECT_EQ(Payload(6, &offset), (std::vector<uint8_t>{'1', '2'}));
  EXPECT_EQ(offset, 17008u);
  EXPECT_EQ(FindPayloadPage(stream_, 5), 0);
  EXPECT_EQ(Payload(5, &offset), big);
  EXPECT_EQ(offset, 8004u);
}

TEST_F(TokenStreamTest, ArgumentErrors) {
  uint32_t length = 0;
  uint32_t offset = 0;
  uint16_t code = 0;
  uint8_t byte = 0;
  ASSERT_EQ(EmitToken(stream_, KEYWORD), STREAM_OK);
  EXPECT_EQ(GetPayload(stream_, 0, &length, &offset), STREAM_BAD_ARGUMENT);  // a keyword has no payload
  EXPECT_EQ(GetPayload(stream_, 1, &length, &offset), STREAM_BAD_ARGUMENT);
  EXPECT_EQ(GetPayload(stream_, 0, nullptr, &offset), STREAM_BAD_ARGUMENT);
  EXPECT_EQ(GetTokenCode(stream_, 0, nullptr), STREAM_BAD_ARGUMENT);
  EXPECT_EQ(ReadPayload(stream_, 0, nullptr, 1), STREAM_BAD_ARGUMENT);
  EXPECT_EQ(ReadPayload(stream_, 0, &byte, 0), STREAM_OK);
  EXPECT_EQ(ReadPayload(stream_, 0, &byte, 1), STREAM_BAD_ARGUMENT);  // outside the payload store
  EXPECT_EQ(EmitToken(nullptr, KEYWORD), STREAM_BAD_ARGUMENT);
  EXPECT_EQ(EmitPayloadToken(nullptr, STRING_CLASS, "a", 1), STREAM_BAD_ARGUMENT);
  EXPECT_EQ(EmitInputPayloadToken(stream_, STRING_CLASS, faulty_.Services(), nullptr, 0, 1), STREAM_BAD_ARGUMENT);
  EXPECT_EQ(GetTokenCount(nullptr), 0u);
  EXPECT_EQ(GetTokenCode(nullptr, 0, &code), STREAM_BAD_ARGUMENT);
  EXPECT_EQ(FindPayloadPage(nullptr, 0), -1);
  EXPECT_EQ(DestroyTokenStream(nullptr), STREAM_BAD_ARGUMENT);
  TokenStream* untouched = stream_;
  EXPECT_EQ(CreateTokenStream(nullptr, &untouched), STREAM_BAD_ARGUMENT);
  EXPECT_EQ(untouched, stream_);
  EXPECT_EQ(CreateTokenStream(faulty_.Services(), nullptr), STREAM_BAD_ARGUMENT);
  // A payload-class code emitted without a record claims bytes that are not there.
  ASSERT_EQ(EmitToken(stream_, 0x6000 | 100), STREAM_OK);
  EXPECT_EQ(GetPayload(stream_, 1, &length, &offset), STREAM_BAD_ARGUMENT);
  EXPECT_EQ(GetTokenCount(stream_), 2u);
}

TEST_F(TokenStreamTest, ManyTokensSpillTheCodeStore) {
  for (uint32_t i = 0; i < 5000; ++i) ASSERT_EQ(EmitToken(stream_, static_cast<uint16_t>(0xC000 + i)), STREAM_OK);
  EXPECT_NE(stream_->CodeStore->SpillFile, nullptr);
  // Made through the table; a private file may reach the directory only once its bytes leave memory.
  EXPECT_EQ(faulty_.TempFilesCreated, 1);
  EXPECT_EQ(GetTokenCount(stream_), 5000u);
  for (uint32_t i = 0; i < 5000; ++i) ASSERT_EQ(Code(i), 0xC000 + i);
  for (uint32_t i = 5000; i-- > 0;) ASSERT_EQ(Code(i), 0xC000 + i);
  EXPECT_EQ(DestroyTokenStream(stream_), STREAM_OK);
  stream_ = nullptr;
  EXPECT_FALSE(HasSpillFile());
}

// The lexer's way of emitting: codes stored through a TokenWriter, whose room fills and spills, and
// payloads from padded bytes. The
// three stores must hold exactly the bytes of the same tokens emitted one by one with EmitPayloadToken,
// with exactly as many services calls, across spills of the code store and payloads that are short,
// long, and cross pages.
TEST_F(TokenStreamTest, CodesWrittenThroughRunsMatchCodesEmittedOneByOne) {
  FaultyServices countedRuns;
  TokenStream* runs = nullptr;
  ASSERT_EQ(CreateTokenStream(countedRuns.Services(), &runs), STREAM_OK);
  faulty_.Arm({SLOTS_SPOOL, 0, false, false});
  countedRuns.Arm({SLOTS_SPOOL, 0, false, false});
  std::mt19937 random(7);
  TokenWriter writer(runs);
  for (uint32_t i = 0; i < 20000; ++i) {
    if (random() % 16 == 0) {
      const uint32_t length = random() % 4 == 0 ? random() % 9000 : random() % 30;
      const std::vector<uint8_t> bytes = Pattern(length + 16, i);  // readable 16 bytes past any length
      ASSERT_EQ(EmitPayloadToken(stream_, STRING_CLASS, bytes.data(), length), STREAM_OK);
      writer.PutPaddedLiteral(STRING_CLASS, bytes.data(), length);
      continue;
    }
    const auto code = static_cast<uint16_t>(0x8000 + random() % 0x8000);
    ASSERT_EQ(EmitToken(stream_, code), STREAM_OK);
    writer.Put(code);
  }
  writer.Close();
  EXPECT_NE(runs->CodeStore->SpillFile, nullptr);
  EXPECT_EQ(countedRuns.Calls, faulty_.Calls);
  EXPECT_EQ(GetTokenCount(runs), GetTokenCount(stream_));
  EXPECT_EQ(StoreBytes(runs->CodeStore), StoreBytes(stream_->CodeStore));
  EXPECT_EQ(StoreBytes(runs->PageIndex), StoreBytes(stream_->PageIndex));
  EXPECT_EQ(StoreBytes(runs->PayloadStore), StoreBytes(stream_->PayloadStore));
  EXPECT_EQ(DestroyTokenStream(runs), STREAM_OK);
  EXPECT_EQ(countedRuns.LiveBlocks, 0);  // the fixture's stream still has its spill files
  EXPECT_EQ(countedRuns.OpenFiles, 0);
}

// Random tokens and payloads of all sizes, more than a megabyte of payload so that all three stores
// spill; every code and payload reads back, in order and then in a random order.
TEST_F(TokenStreamTest, RandomStreamReadsBack) {
  std::mt19937 random(42);
  struct Token {
    uint16_t Code;
    std::vector<uint8_t> Payload;
    bool HasPayload;
  };
  std::vector<Token> tokens;
  uint64_t payloadBytes = 0;
  while (payloadBytes < (1u << 20) + 50000) {
    const uint32_t pick = random() % 8;
    if (pick < 4) {
      const auto code = static_cast<uint16_t>(0x8000 + random() % 0x8000);
      ASSERT_EQ(EmitToken(stream_, code), STREAM_OK);
      tokens.push_back({code, {}, false});
      continue;
    }
    const uint32_t length = pick == 7 ? random() % 20000 : random() % 40;
    std::vector<uint8_t> bytes = Pattern(length, random());
    const uint16_t cls = pick % 2 ? STRING_CLASS : NUMBER_CLASS;
    const uint32_t offset = stream_->PayloadStore->Length;
    ASSERT_EQ(EmitPayloadToken(stream_, cls, bytes.data(), length), STREAM_OK);
    tokens.push_back({static_cast<uint16_t>(cls | (offset & TOKEN_POSITION_MASK)), std::move(bytes), true});
    payloadBytes += length + 4;
  }
  EXPECT_NE(stream_->PageIndex->SpillFile, nullptr);
  EXPECT_NE(stream_->PayloadStore->SpillFile, nullptr);
  ASSERT_EQ(GetTokenCount(stream_), tokens.size());
  std::vector<uint32_t> order(tokens.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t i : order) {
      ASSERT_EQ(Code(i), tokens[i].Code) << i;
      if (tokens[i].HasPayload) {
        ASSERT_EQ(Payload(i), tokens[i].Payload) << i;
      }
    }
    std::shuffle(order.begin(), order.end(), random);
  }
}

// The reader-mode payload: the bytes come from an input file through a reader table.
class InputPayloadTest : public TokenStreamTest {
 protected:
  void SetUp() override {
    TokenStreamTest::SetUp();
    const SystemServices* svc = faulty_.Services();
    input_ = CreateInputFile(svc, dir_);
    ASSERT_NE(input_, nullptr);
    content_ = Pattern(3000, 9);
    ASSERT_EQ(svc->FileWrite(svc, input_, content_.data(), 3000), 3000);
  }
  void TearDown() override {
    EXPECT_EQ(faulty_.Services()->FileClose(faulty_.Services(), input_), 0);
    TokenStreamTest::TearDown();
  }
  FileRecord* input_ = nullptr;
  std::vector<uint8_t> content_;
};

TEST_F(InputPayloadTest, MatchesThePayloadFromMemoryAndRestoresThePosition) {
  const SystemServices* svc = faulty_.Services();
  ASSERT_EQ(svc->FileSeek(svc, input_, 1234, SVC_SEEK_START), 1234);
  ASSERT_EQ(EmitToken(stream_, KEYWORD), STREAM_OK);
  ASSERT_EQ(EmitInputPayloadToken(stream_, STRING_CLASS, svc, input_, 100, 600), STREAM_OK);
  ASSERT_EQ(EmitInputPayloadToken(stream_, NUMBER_CLASS, svc, input_, 0, 0), STREAM_OK);
  ASSERT_EQ(EmitInputPayloadToken(stream_, STRING_CLASS, svc, input_, 0, 3000), STREAM_OK);
  EXPECT_EQ(svc->FileSeek(svc, input_, 0, SVC_SEEK_CURRENT), 1234);

  TokenStream* fromMemory = nullptr;
  ASSERT_EQ(CreateTokenStream(svc, &fromMemory), STREAM_OK);
  ASSERT_EQ(EmitToken(fromMemory, KEYWORD), STREAM_OK);
  ASSERT_EQ(EmitPayloadToken(fromMemory, STRING_CLASS, content_.data() + 100, 600), STREAM_OK);
  ASSERT_EQ(EmitPayloadToken(fromMemory, NUMBER_CLASS, nullptr, 0), STREAM_OK);
  ASSERT_EQ(EmitPayloadToken(fromMemory, STRING_CLASS, content_.data(), 3000), STREAM_OK);
  EXPECT_EQ(StoreBytes(stream_->CodeStore), StoreBytes(fromMemory->CodeStore));
  EXPECT_EQ(StoreBytes(stream_->PayloadStore), StoreBytes(fromMemory->PayloadStore));
  EXPECT_EQ(StoreBytes(stream_->PageIndex), StoreBytes(fromMemory->PageIndex));
  EXPECT_EQ(DestroyTokenStream(fromMemory), STREAM_OK);
}

// A chunk the input ends in the middle of is an error, and its bytes are not stored.
TEST_F(InputPayloadTest, ChunkCutByTheEndIsAnErrorAndStoresNothingUnread) {
  const SystemServices* svc = faulty_.Services();
  ASSERT_EQ(EmitInputPayloadToken(stream_, STRING_CLASS, svc, input_, 2900, 300), STREAM_IO_ERROR);
  EXPECT_EQ(stream_->PayloadStore->Length, 4u);  // the length word only
  ASSERT_EQ(EmitInputPayloadToken(stream_, STRING_CLASS, svc, input_, 2000, 1100), STREAM_IO_ERROR);
  EXPECT_EQ(stream_->PayloadStore->Length, 4u + 4u + 3 * 256);  // three whole chunks, not the fourth
}

// A read may deliver less than asked without the input being at its end (a pipe, a host's reader): the
// chunk is read on until it is whole, and the payload is the input's bytes all the same.
TEST_F(InputPayloadTest, ShortReadsAreReadOn) {
  FaultyServices reader;
  reader.Arm({SlotBit(6), 2, false, true});  // the second read delivers one byte less than asked
  ASSERT_EQ(EmitInputPayloadToken(stream_, STRING_CLASS, reader.Services(), input_, 0, 600), STREAM_OK);
  EXPECT_EQ(reader.Injected, 1u);
  EXPECT_EQ(Payload(0), std::vector<uint8_t>(content_.begin(), content_.begin() + 600));
}

}  // namespace
}  // namespace zema::test

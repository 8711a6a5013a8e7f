// Failures around the lexer: a reader whose seek or reads fail, and a services table whose memory or
// spill-file calls fail under the stream. The lexer reports nothing; it must end every stream it
// returns with TOKEN_END when the reader fails, drop only the token still open, and leave nothing behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "faults/faulty_services.h"
#include "lex_support.h"
#include "stream/token_codes.h"

namespace zema::test {
namespace {

constexpr uint64_t SLOT_SEEK = SlotBit(5);
constexpr uint64_t SLOT_READ = SlotBit(6);

// "x = 1;" and blanks fill the first window; the name "abcdef" straddles into the second.
std::string StraddlingScript() { return "x = 1;" + std::string(256 - 6 - 3, ' ') + "abcdef"; }

TEST(LexerFaults, InitialSeekFailsGivesOnlyTheEnd) {
  FaultyServices reader;
  reader.Arm({SLOT_SEEK, 1, false});
  EXPECT_EQ(LexReader("var a = 1;", 0, 10, reader.Services()), Expect({}));
  EXPECT_EQ(reader.Injected, 1u);
  EXPECT_EQ(reader.Calls, 1u) << "nothing is read after the failed seek";
}

TEST(LexerFaults, FailedReadDropsTheOpenToken) {
  const std::string script = StraddlingScript();
  ASSERT_EQ(LexMemory(script), Expect({"id:x", "=", "num:1", ";", "id:abcdef"}));
  const std::vector<Token> truncated = Expect({"id:x", "=", "num:1", ";"});
  {
    SCOPED_TRACE("counted, short second read");
    FaultyServices reader;
    reader.Arm({SLOT_READ, 2, false, true});
    EXPECT_EQ(LexReader(script, 0, static_cast<uint32_t>(script.size()), reader.Services()), truncated);
    EXPECT_EQ(reader.Injected, 1u);
  }
  {
    SCOPED_TRACE("unbounded, second read -1");
    FaultyServices reader;
    reader.Arm({SLOT_READ, 2, false});
    EXPECT_EQ(LexReader(script, 0, LEX_UNBOUNDED, reader.Services()), truncated);
    EXPECT_EQ(reader.Injected, 1u);
  }
  {
    SCOPED_TRACE("unbounded, short second read is no failure");
    FaultyServices reader;
    reader.Arm({SLOT_READ, 2, false, true});
    EXPECT_EQ(LexReader(script, 0, LEX_UNBOUNDED, reader.Services()), LexMemory(script));
  }
}

// Two bytes a character, unbounded: a reader that delivers an odd chunk in the middle of the input
// must not shift later offsets, or the string read again from the input would be the wrong bytes.
TEST(LexerFaults, OddChunkInTwoByteReaderMode) {
  const std::string script = Widen("x=\"" + std::string(200, 'a') + "b\";y", false);
  const LexOptions wide{.Wide = true};
  FaultyServices reader;
  reader.Arm({SLOT_READ, 1, false, true});  // the first read delivers 255 bytes
  EXPECT_EQ(LexReader(script, 0, LEX_UNBOUNDED, reader.Services(), wide), LexMemory(script, wide));
}

// The odd byte at the end of unbounded two-byte input is kept for a window that never comes: a literal
// still open at the end, starting on the window boundary, must keep its own first byte.
TEST(LexerFaults, OddEndInTwoByteReaderModeKeepsTheOpenLiteral) {
  const LexOptions wide{.Wide = true};
  for (std::string_view open : {"1234", "\"abc", "`abc", "/abc"}) {
    SCOPED_TRACE(std::string(open));
    const std::string script = Widen(std::string(128, ' ') + std::string(open), false);
    EXPECT_EQ(LexReader(script + '\x05', 0, LEX_UNBOUNDED, nullptr, wide), LexMemory(script, wide));
  }
}

// Unbounded, a string that begins in one window and ends in the next is read again from the input: a
// short read there, as anywhere in this mode, is no failure and changes no payload.
TEST(LexerFaults, ShortReadOfAStringReadAgain) {
  const std::string script = "x = \"" + std::string(300, 'a') + "\"; y = 'b';";
  for (uint32_t failAt = 1; failAt <= 8; ++failAt) {
    SCOPED_TRACE(testing::Message() << "read " << failAt << " short");
    FaultyServices reader;
    reader.Arm({SLOT_READ, failAt, false, true});
    EXPECT_EQ(LexReader(script, 0, LEX_UNBOUNDED, reader.Services()), LexMemory(script));
  }
}

// Every single and persistent reader failure: whatever is lost, the stream ends with one TOKEN_END.
TEST(LexerFaults, EveryReaderFailureEndsTheStream) {
  std::string script;
  for (int i = 0; i < 12; ++i) {
    script.append("var s").append(std::to_string(i)).append(" = \"").append(40, 'q').append("\";\n");
  }
  for (bool shortTransfer : {false, true}) {
    for (uint32_t count : {static_cast<uint32_t>(script.size()), LEX_UNBOUNDED}) {
      SweepFaults(
          SLOTS_READER,
          [&](FaultyServices& reader, const FaultPlan& plan) {
            reader.Arm(plan);
            std::vector<Token> tokens = LexReader(script, 0, count, reader.Services());
            ASSERT_FALSE(tokens.empty());
            EXPECT_EQ(tokens.back().Code, TOKEN_END);
            for (size_t i = 0; i + 1 < tokens.size(); ++i) EXPECT_NE(tokens[i].Code, TOKEN_END);
          },
          shortTransfer);
    }
  }
}

// Memory and spill-file failures under the stream: the lexer either gets no stream (and reads
// nothing) or returns one the caller can destroy, and nothing stays allocated, open or on disk.
TEST(LexerFaults, StreamFailuresLeaveNothingBehind) {
  std::string script;
  for (int i = 0; i < 400; ++i) {
    script.append("s").append(std::to_string(i)).append("=\"").append(std::to_string(i * 7)).append("\"+x/2;");
  }
  uint32_t runs = SweepFaults(SLOTS_SPOOL | SLOTS_MEMORY, [&](FaultyServices& services, const FaultPlan& plan) {
    ScopedTempDir dir;
    services.Arm(plan);
    TokenStream* stream = Lexer(services.Services(), nullptr, script.data(), 0, 0, 0, 0,
                                static_cast<uint32_t>(script.size()), nullptr, 0);
    services.Disarm();
    if (stream != nullptr) (void)DestroyTokenStream(stream);
    services.ReleaseRefusedBlocks();
    EXPECT_EQ(services.LiveBlocks, 0);
    EXPECT_EQ(services.OpenFiles, 0);
    EXPECT_TRUE(SpillFilesIn(dir.Path()).empty());
  });
  EXPECT_GT(runs, 10u);
}

}  // namespace
}  // namespace zema::test

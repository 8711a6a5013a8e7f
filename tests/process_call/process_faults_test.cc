// Failure paths of Process: operator new failing at each allocation in turn, and the services table the
// lexer and the stream use failing at each call in turn. Whatever fails, Process gives back everything
// it held: no allocation, no context, no object, no open file and no spill file outlives the call, and
// the document is either unchanged or carries the correct blank.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "faults/faulty_services.h"
#include "lexer/lexer.h"
#include "process_call/process_harness.h"
#include "mocks/quiet_host.h"
#include "process_call/script_blocks.h"
#include "mocks/fail_new.h"

namespace zema::test {
namespace {

using Bytes = std::vector<uint8_t>;

struct Block {
  const char* Name;
  Bytes Data;
  bool Detected;      // the marker reaches the scanner when nothing fails
  Bytes Blank;
};

std::vector<Block> Blocks() {
  const std::string marked = ScriptBlock(6000, true);
  const std::string plain = ScriptBlock(3000, false);
  return {
      {"narrow, spilling, detected", Bytes(marked.begin(), marked.end()), true, {0x20}},
      {"UTF-16 little-endian, detected", Widen(ScriptBlock(1500, true), false), true, {0x20, 0x00}},
      {"UTF-16 big-endian, nothing found", Widen(plain, true), false, {}},
  };
}

void ExpectOutcome(const QuietDocument& document, const Block& block, bool mayMissDetection) {
  if (document.Replacements == 0) {
    EXPECT_TRUE(!block.Detected || mayMissDetection) << "detection lost";
    return;
  }
  EXPECT_EQ(document.Replacements, 1);
  EXPECT_TRUE(block.Detected);
  EXPECT_EQ(document.LastStart, 0);
  EXPECT_EQ(document.LastCount, static_cast<int32_t>(block.Data.size()));
  EXPECT_EQ(Bytes(document.LastBlank, document.LastBlank + document.LastBlankSize), block.Blank);
}

class ProcessFaults : public ::testing::Test {
 protected:
  // What must hold after every run, failed or not.
  void ExpectNothingLeft(const char* when, int64_t at) {
    EXPECT_EQ(scanner.LiveContexts.load(), 0) << when << at;
    EXPECT_EQ(SpillFilesIn(dir.Path()), std::vector<std::string>{}) << when << at;
    EXPECT_EQ(GetObjectCount(), objects) << when << at;
  }

  ScopedTempDir dir;
  AcceptingScanner scanner;
  QuietHost host;
  ProcessHarness chain{&host, {&scanner}};
  const int32_t objects = GetObjectCount();  // the factory, the processor and the session
};

TEST_F(ProcessFaults, AllocationFailureAnywhereLeavesNothingBehind) {
  for (const Block& block : Blocks()) {
    SCOPED_TRACE(block.Name);
    int64_t thrown = 0;
    for (int64_t k = 1;; ++k) {
      QuietDocument document(block.Data.data());
      host.Reports = 0;
      bool threw = false;
      uint8_t result = 0;
      FailAllocationAt(k);
      try {
        result = chain.Session->Process(&document, 0, static_cast<int32_t>(block.Data.size()), 2);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      const bool failed = AllocationFailed();
      DisarmAllocationFailure();
      EXPECT_EQ(LiveAllocationsSinceArmed(), 0) << "k=" << k;
      ExpectNothingLeft("k=", k);
      if (threw) {
        ++thrown;
        EXPECT_TRUE(failed);
        EXPECT_EQ(document.Replacements, 0) << "k=" << k;
        EXPECT_EQ(host.Reports, 0) << "k=" << k;
      } else {
        // A failure that does not surface (a trace line dropped by the support library) changes nothing.
        EXPECT_EQ(result, 1);
        ExpectOutcome(document, block, /*mayMissDetection=*/false);
        EXPECT_EQ(host.Reports, document.Replacements);
      }
      if (!failed || k > 100000) break;
    }
    EXPECT_GT(thrown, 0);
  }
}

// The lexer's services, for LexWithFaults; set by the test before each run.
const SystemServices* gLexerServices = nullptr;

TokenStream* ZEMA_CDECL LexWithFaults(const SystemServices*, const SystemServices*, void* input, uint32_t fromReader,
                                      uint32_t wide, uint32_t bigEndian, uint32_t startOffset, uint32_t byteCount,
                                      const uint32_t* knownHashes, int32_t knownCount) {
  return Lexer(gLexerServices, gLexerServices, input, fromReader, wide, bigEndian, startOffset, byteCount,
               knownHashes, knownCount);
}

TEST_F(ProcessFaults, ServicesFailureAnywhereLeavesNothingBehind) {
  chain.Object().LexerRoutine = &LexWithFaults;
  int64_t incomplete = 0;
  for (const Block& block : Blocks()) {
    SCOPED_TRACE(block.Name);
    const uint32_t runs = SweepFaults(SLOTS_MEMORY | SLOTS_FILES, [&](FaultyServices& faulty, const FaultPlan& plan) {
      QuietDocument document(block.Data.data());
      host.Reports = 0;
      gLexerServices = faulty.Services();
      faulty.Arm(plan);
      uint8_t result = 0;
      EXPECT_NO_THROW(result = chain.Session->Process(&document, 0, static_cast<int32_t>(block.Data.size()), 2));
      faulty.Disarm();
      // A refused MemFree keeps its block, as a heap that refuses would; nothing else may stay.
      EXPECT_EQ(faulty.LiveBlocks, static_cast<int64_t>(faulty.RefusedBlocks.size())) << "at " << plan.FailAt;
      EXPECT_EQ(faulty.OpenFiles, 0) << "at " << plan.FailAt;
      ExpectNothingLeft("at ", plan.FailAt);
      if (result == 0) {
        // The stream lost data and nothing was found in the rest: said so, the block left as it is.
        EXPECT_EQ(document.Replacements, 0) << "at " << plan.FailAt;
        EXPECT_EQ(host.Reports, 0) << "at " << plan.FailAt;
        ++incomplete;
      } else {
        // Otherwise the verdict is the one of a run without faults: a lost detection is never clean.
        EXPECT_EQ(result, 1);
        ExpectOutcome(document, block, /*mayMissDetection=*/false);
      }
    });
    EXPECT_GT(runs, 2u);
  }
  EXPECT_GT(incomplete, 0);  // some failures do lose data, and every such run said so
}

}  // namespace
}  // namespace zema::test

// Sessions of one processor processing blocks on eight threads at once, with one scanner plug-in
// shared by all of them; meant to run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "faults/faulty_services.h"
#include "process_call/process_harness.h"
#include "mocks/quiet_host.h"
#include "process_call/script_blocks.h"

namespace zema::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Each thread drives its own session, host and documents, so the processor and the scanner are
// what they share. Totals are compared only after all threads have joined.
TEST(ProcessThreads, EightSessionsOfOneProcessorAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kBlocksPerThread = 1000;
  const std::string marked = ScriptBlock(300, true);
  const std::string plain = ScriptBlock(300, false);
  const std::string spilling = ScriptBlock(15000, true);
  struct Block {
    Bytes Data;
    bool Detected;
  };
  const std::vector<Block> blocks = {
      {Bytes(plain.begin(), plain.end()), false},
      {Bytes(marked.begin(), marked.end()), true},
      {Widen(marked, false), true},
      {Widen(plain, true), false},
  };
  const Block spill{Bytes(spilling.begin(), spilling.end()), true};

  ScopedTempDir dir;
  AcceptingScanner scanner;
  QuietHost hosts[kThreads];
  // Each thread writes only the elements at its own index, so these plain arrays need no lock.
  int32_t expectedReports[kThreads] = {};
  int32_t replacements[kThreads] = {};
  {
    // The inner scope ends the chain before the checks, so that session 0 has let go of its host
    // when Refs is read.
    ProcessHarness chain(&hosts[0], {&scanner});
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // The other threads create their sessions here, so session creation on the shared
        // processor also runs concurrently.
        ScriptSession* session = t == 0 ? chain.Session : chain.NewSession(&hosts[t]);
        for (int i = 0; i < kBlocksPerThread; ++i) {
          // The large block comes at i = 249, 499, 749 and 999, four times per thread. Adding t
          // makes neighbouring threads work on different small blocks at the same i.
          const Block& block = i % 250 == 249 ? spill : blocks[static_cast<size_t>(i + t) % blocks.size()];
          QuietDocument document(block.Data.data());
          (void)session->Process(&document, 0, static_cast<int32_t>(block.Data.size()), 2);
          expectedReports[t] += block.Detected ? 1 : 0;
          replacements[t] += document.Replacements;
        }
        // Session 0 belongs to the harness, which releases it in its destructor.
        if (t != 0) session->Release();
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(hosts[t].Reports, expectedReports[t]) << "thread " << t;
    EXPECT_EQ(replacements[t], expectedReports[t]) << "thread " << t;
    EXPECT_EQ(hosts[t].Refs.load(), 0) << "thread " << t;
  }
  // One context per block, 8 * 1000 = 8000, whether or not the block is detected.
  EXPECT_EQ(scanner.Created.load(), kThreads * kBlocksPerThread);
  EXPECT_EQ(scanner.LiveContexts.load(), 0);
  EXPECT_EQ(SpillFilesIn(dir.Path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace zema::test

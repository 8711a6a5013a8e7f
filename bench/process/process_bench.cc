// Process on real script blocks through the session's interface table, with one scanner plug-in whose
// contexts accept every literal: blocks per second and bytes per second, separately for blocks whose
// token stream stays in its memory windows and blocks whose stream spills to temporary files. The
// lexer alone on the same blocks runs beside it, so the share of lexing shows in one run. The blocks
// are those of process_blocks.h.
#include <benchmark/benchmark.h>

#include "process_blocks.h"

namespace zema::bench {
namespace {

void Report(benchmark::State& state, const BlockSet& set) {
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(set.Blocks.size()));
  state.SetBytesProcessed(state.iterations() * set.Bytes);
  state.counters["blocks"] = static_cast<double>(set.Blocks.size());
}

void ProcessBlocks(benchmark::State& state, bool spilling) {
  const BlockSet& set = Blocks(spilling);
  if (set.Blocks.empty()) {
    state.SkipWithError("no corpus: run bench/setup-corpus.sh");
    return;
  }
  ProcessSession session;
  if (!session.Ready()) {
    state.SkipWithError("cannot create the session");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(session.ProcessAll(set));
  Report(state, set);
  state.counters["literals/block"] =
      static_cast<double>(session.Literals()) / static_cast<double>(state.iterations() * set.Blocks.size());
}

void LexBlocks(benchmark::State& state, bool spilling) {
  const BlockSet& set = Blocks(spilling);
  if (set.Blocks.empty()) {
    state.SkipWithError("no corpus: run bench/setup-corpus.sh");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(LexAll(set));
  Report(state, set);
}

BENCHMARK_CAPTURE(ProcessBlocks, in_memory, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LexBlocks, in_memory, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProcessBlocks, spilling, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LexBlocks, spilling, true)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zema::bench

BENCHMARK_MAIN();

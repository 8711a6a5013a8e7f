// The finder alone, in memory, on bench/scan's script-heavy pages and on the documentation pages,
// fed whole and in 4 KiB chunks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "corpus_files.h"
#include "finder/script_finder.h"

namespace {

// Loads a corpus into memory once, then times one reused ScriptFinder over all its documents. The
// benchmark argument picks the feed size: 0 hands each document over in one piece, 4096 in 4 KiB
// pieces. Each document goes through Reset, Feed and Finish in that order, and the finder reports
// to a sink that only counts scripts.
struct NullSink final : zema::host::ScriptFinderSink {
  uint64_t Scripts = 0;
  void OnStartTag(const zema::host::FoundTag&) override {}
  void OnScript(const zema::host::FoundScript&) override { ++Scripts; }
  void OnLimit(zema::host::FinderLimit) override {}
};

std::vector<std::string> Load(const std::vector<std::string>& paths) {
  std::vector<std::string> docs;
  for (const std::string& p : paths) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    docs.push_back(s.str());
  }
  return docs;
}

void Run(benchmark::State& state, const std::vector<std::string>& docs, size_t chunk) {
  if (docs.empty()) {
    state.SkipWithError("corpus missing: run bench/setup-corpus.sh and make-corpus.js, or scripts/deps.sh");
    return;
  }
  NullSink sink;
  zema::host::ScriptFinder finder(sink);
  uint64_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& d : docs) {
      finder.Reset();
      const auto* p = reinterpret_cast<const uint8_t*>(d.data());
      // A chunk of 0 means the whole document, and the floor of 1 keeps the step above zero when
      // the document is empty. With a chunk of 4096, a document of 10000 bytes is fed as 4096,
      // 4096 and 1808.
      const size_t step = chunk ? chunk : std::max<size_t>(d.size(), 1);
      for (size_t at = 0; at < d.size(); at += step)
        finder.Feed(std::span<const uint8_t>(p + at, std::min(step, d.size() - at)));
      finder.Finish();
      bytes += d.size();
    }
  }
  benchmark::DoNotOptimize(sink.Scripts);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

const std::vector<std::string>& ScanDocs() {
  // Filled on the first call, which comes before Run enters its timing loop, so disk reads stay
  // out of the measurement and both chunk sizes share one copy.
  static const std::vector<std::string> docs = Load(zema::bench::ScanPages(ZEMA_SOURCE_DIR));
  return docs;
}
const std::vector<std::string>& RealDocs() {
  static const std::vector<std::string> docs = Load(zema::bench::DocumentationPages());
  return docs;
}

void BM_FinderScanPages(benchmark::State& s) { Run(s, ScanDocs(), static_cast<size_t>(s.range(0))); }
void BM_FinderRealPages(benchmark::State& s) { Run(s, RealDocs(), static_cast<size_t>(s.range(0))); }
BENCHMARK(BM_FinderScanPages)->Arg(0)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FinderRealPages)->Arg(0)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

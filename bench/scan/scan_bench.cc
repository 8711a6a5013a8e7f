// zema-scan's pipeline over the speed corpus (bench/scan/make-corpus.js), in memory: HTML parsing and
// block finding, the plug-in's Process, and the YARA scanner inside it, with 1 and 8 workers. The
// counters give the throughput and how the workers' time splits between the three.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "runtime/file_scanner.h"
#include "scanner/plugin_host.h"
#include "scanner/rule_set.h"
#include "too_large/too_large.h"
#include "scanner/yara_scanner.h"
#include "timed_scanner.h"

namespace fs = std::filesystem;
using namespace zema::host;

namespace {

// Times two workloads through FileScanner, with the rule set and the plug-in library loaded once
// and shared by all runs. The first spreads a directory of HTML pages over several workers and
// splits their summed time into block finding, plug-in and rule engine. The second runs large
// scripts on one thread under a chosen policy, or only plans their windows. Inputs are held in
// memory before timing starts, and a missing corpus or a failed load skips the benchmark with a
// message.
struct Corpus {
  std::vector<std::vector<uint8_t>> Documents;
  uint64_t Bytes = 0;
};

const Corpus& LoadCorpus() {
  static const Corpus corpus = [] {
    Corpus c;
    const char* dir = std::getenv("ZEMA_SCAN_CORPUS");
    // A variable that is set but empty counts as unset and falls back to the source tree.
    fs::path root = dir && *dir ? fs::path(dir) : fs::path(ZEMA_SOURCE_DIR) / "bench" / "corpus" / "scan-pages";
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) files.push_back(it->path());
    // Directory order is unspecified, so sorting gives the workers the same sequence of documents
    // on each run.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      std::ifstream in(file, std::ios::binary);
      c.Documents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      c.Bytes += c.Documents.back().size();
    }
    return c;
  }();
  return corpus;
}

struct Engine {
  std::unique_ptr<RuleSet> Rules;
  std::unique_ptr<PluginLibrary> Library;
};

// Loading is tried once. The failure text is kept in a static, so each later call reports the same
// error, and on success error is left untouched, which lets callers test it for being empty.
const Engine& LoadEngine(std::string& error) {
  static Engine engine;
  static std::string failure;
  static bool loaded = [] {
    engine.Rules = RuleSet::Compile({ZEMA_RULES}, failure);
    if (!engine.Rules) return false;
    engine.Library = PluginLibrary::Load(ZEMA_PLUGIN_PATH, failure);
    return engine.Library != nullptr;
  }();
  if (!loaded) error = failure;
  return engine;
}

void BM_ScanCorpus(benchmark::State& state) {
  std::string error;
  const Engine& engine = LoadEngine(error);
  const Corpus& corpus = LoadCorpus();
  if (!error.empty() || corpus.Documents.empty()) {
    state.SkipWithError(error.empty() ? "no corpus: run node bench/scan/make-corpus.js" : error.c_str());
    return;
  }
  const size_t workers = static_cast<size_t>(state.range(0));
  uint64_t findNs = 0, processNs = 0, engineNs = 0, found = 0;
  for (auto _ : state) {
    YaraScannerPlugin yara(*engine.Rules);
    zema::bench::TimedScanner scanner(yara);
    auto plugin = PluginHost::Create(*engine.Library, &scanner, error);
    // The shared index hands each document to exactly one worker. A worker stops when the number
    // it draws reaches the document count, so a slow page holds up only the worker that has it.
    std::atomic<size_t> next{0};
    std::atomic<uint64_t> find{0}, process{0}, hits{0};
    auto work = [&] {
      FileScanner files(*plugin, ScanSettings{});
      for (size_t i; (i = next++) < corpus.Documents.size();) {
        FileOutcome outcome = files.Scan(corpus.Documents[i], DocumentKind::Html);
        hits += outcome.Reports.size();
      }
      // Each worker adds its scanner's accumulated times once, after its last document.
      find += files.Times().FindBlocks;
      process += files.Times().Process;
    };
    std::vector<std::thread> threads;
    // Counting starts at 1 because the calling thread works too: 8 workers are 7 threads plus this
    // one.
    for (size_t w = 1; w < workers; ++w) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
    // TimedScanner adds a context's time to its total only when that context is released, so the
    // plug-in goes before EngineNanoseconds is read. Read earlier, the total would lack the
    // contexts still held.
    plugin.reset();
    findNs += find;
    processNs += process;
    engineNs += scanner.EngineNanoseconds();
    found += hits;
  }
  // This is time summed over the workers, not elapsed time, so the percentages are shares of work.
  // The engine runs inside Process and is subtracted to get the plug-in's part: with 2 s finding,
  // 8 s processing and 6 s of that in the engine, the shares are 20, 20 and 60.
  const double total = static_cast<double>(findNs + processNs);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.Bytes));
  state.counters["files/s"] = benchmark::Counter(static_cast<double>(state.iterations() * corpus.Documents.size()),
                                                 benchmark::Counter::kIsRate);
  state.counters["html%"] = 100.0 * static_cast<double>(findNs) / total;
  state.counters["plugin%"] = 100.0 * static_cast<double>(processNs - engineNs) / total;
  state.counters["yara%"] = 100.0 * static_cast<double>(engineNs) / total;
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

// Real time is needed because the default CPU time covers only the calling thread and would leave
// out the other workers.
BENCHMARK(BM_ScanCorpus)->Arg(1)->Arg(8)->ArgName("workers")->UseRealTime()->Unit(benchmark::kMillisecond);

// The libraries of the npm corpus (bench/setup-corpus.sh), each one block over the size limit.
const std::vector<std::vector<uint8_t>>& LargeScripts() {
  static const std::vector<std::vector<uint8_t>> scripts = [] {
    std::vector<std::vector<uint8_t>> out;
    std::ifstream list(fs::path(ZEMA_SOURCE_DIR) / "bench" / "corpus" / "files.txt");
    for (std::string file; std::getline(list, file);) {
      std::ifstream in(file, std::ios::binary);
      out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
  }();
  return scripts;
}

// Too-large blocks under each policy, one worker: what scanning them in windows costs over passing
// them (arg 0: pass, 1: windows); and the window planning alone (arg 2).
void BM_TooLargeBlocks(benchmark::State& state) {
  std::string error;
  const Engine& engine = LoadEngine(error);
  const auto& scripts = LargeScripts();
  if (!error.empty() || scripts.empty()) {
    state.SkipWithError(error.empty() ? "no corpus: run bash bench/setup-corpus.sh" : error.c_str());
    return;
  }
  YaraScannerPlugin scanner(*engine.Rules);
  auto plugin = PluginHost::Create(*engine.Library, &scanner, error);
  ScanSettings settings;
  // Only argument 0 selects Pass. Argument 2 also sets Windows here, but its loop never calls the
  // scanner, so the setting has no effect on it.
  settings.TooLarge = state.range(0) == 0 ? TooLargePolicy::Pass : TooLargePolicy::Windows;
  uint64_t bytes = 0, windows = 0;
  {
    // The scanner is built on the plug-in, so this scope destroys it before the reset below.
    FileScanner files(*plugin, settings);
    for (auto _ : state) {
      for (const auto& script : scripts) {
        bytes += script.size();
        if (state.range(0) == 2) {
          windows += PlanWindows(script, {}).size();
        } else {
          benchmark::DoNotOptimize(files.Scan(script, DocumentKind::Script));
        }
      }
    }
  }
  plugin.reset();
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  // Windows are counted only for argument 2, so the other runs show no such counter. The value is
  // the number planned in one pass over all scripts.
  if (windows) state.counters["windows"] = static_cast<double>(windows) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_TooLargeBlocks)->Arg(0)->Arg(1)->Arg(2)->ArgName("policy")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

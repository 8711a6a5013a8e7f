// Process on real script blocks through the session's interface table, with one scanner plug-in whose
// contexts accept every literal: blocks per second and bytes per second, separately for blocks whose
// token stream stays in its memory windows and blocks whose stream spills to temporary files. The
// lexer alone on the same blocks runs beside it, so the share of lexing shows in one run.
//
// Blocks are slices, cut at line ends, of the corpus files of bench/setup-corpus.sh
// (bench/corpus/files.txt; ZEMA_CORPUS_LIST overrides it): about 1 KiB for the in-memory set and about
// 18 KiB (always below 20480 bytes) for the spilling set. Each slice is lexed once up front and filed by
// whether its stream actually spilled.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lexer/lexer.h"
#include "mocks/quiet_host.h"
#include "zema/zema.h"

namespace zema {
namespace {

struct BlockSet {
  std::vector<std::string> Blocks;
  int64_t Bytes = 0;
};

std::vector<std::string> LoadCorpus() {
  const char* override = std::getenv("ZEMA_CORPUS_LIST");
  std::ifstream list(override ? std::string(override) : std::string(ZEMA_SOURCE_DIR) + "/bench/corpus/files.txt");
  std::vector<std::string> files;
  for (std::string path; std::getline(list, path);) {
    std::ifstream file(path, std::ios::binary);
    if (file) files.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  return files;
}

// Consecutive slices of about target bytes, each ending at a line end and shorter than the size limit.
std::vector<std::string> Slice(const std::string& text, size_t target) {
  std::vector<std::string> slices;
  for (size_t begin = 0; begin < text.size();) {
    size_t end = text.find('\n', begin + target);
    end = end == std::string::npos ? text.size() : end + 1;
    if (end - begin >= ZEMA_SCRIPT_SIZE_LIMIT) end = begin + ZEMA_SCRIPT_SIZE_LIMIT - 1;
    slices.push_back(text.substr(begin, end - begin));
    begin = end;
  }
  return slices;
}

bool StreamSpills(const std::string& block) {
  TokenStream* stream = Lexer(GetSystemServices(), GetSystemServices(), const_cast<char*>(block.data()), 0, 0, 0, 0,
                              static_cast<uint32_t>(block.size()), nullptr, 0);
  if (stream == nullptr) return false;
  const bool spilled = stream->CodeStore->SpillFile != nullptr || stream->PageIndex->SpillFile != nullptr ||
                       stream->PayloadStore->SpillFile != nullptr;
  (void)DestroyTokenStream(stream);
  return spilled;
}

// The two block sets, built once.
const BlockSet& Blocks(bool spilling) {
  static const auto sets = [] {
    std::pair<BlockSet, BlockSet> made;  // in memory, spilling
    for (const std::string& file : LoadCorpus()) {
      for (const size_t target : {size_t{1024}, size_t{18 * 1024}}) {
        for (std::string& block : Slice(file, target)) {
          BlockSet& set = StreamSpills(block) ? made.second : made.first;
          set.Bytes += static_cast<int64_t>(block.size());
          set.Blocks.push_back(std::move(block));
        }
      }
    }
    return made;
  }();
  return spilling ? sets.second : sets.first;
}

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
  test::AcceptingScanner scanner;
  test::QuietHost host;
  ProcessorFactory* factory = nullptr;
  ScriptProcessor* processor = nullptr;
  ScriptSession* session = nullptr;
  ObjectBase* scanners[] = {&scanner};
  if (Failed(GetFactory(&IID_ScriptProcessor, reinterpret_cast<void**>(&factory))) ||
      Failed(factory->CreateInstance(&IID_ScriptProcessor, reinterpret_cast<void**>(&processor)))) {
    state.SkipWithError("cannot create the processor");
    return;
  }
  (void)processor->AttachScanners(scanners, 1);
  if (Failed(processor->CreateSession(&session))) {
    state.SkipWithError("cannot create the session");
    return;
  }
  (void)session->SetHost(&host);
  for (auto _ : state) {
    for (const std::string& block : set.Blocks) {
      test::QuietDocument document(reinterpret_cast<const uint8_t*>(block.data()));
      benchmark::DoNotOptimize(
          session->Process(&document, 0, static_cast<int32_t>(block.size()), ZEMA_PROCESS_FLAG_SCAN));
    }
  }
  Report(state, set);
  state.counters["literals/block"] =
      static_cast<double>(scanner.Literals.load()) / static_cast<double>(state.iterations() * set.Blocks.size());
  session->Release();
  processor->DetachScanners();
  processor->Release();
  factory->Release();
}

void LexBlocks(benchmark::State& state, bool spilling) {
  const BlockSet& set = Blocks(spilling);
  if (set.Blocks.empty()) {
    state.SkipWithError("no corpus: run bench/setup-corpus.sh");
    return;
  }
  for (auto _ : state) {
    for (const std::string& block : set.Blocks) {
      TokenStream* stream = Lexer(GetSystemServices(), GetSystemServices(), const_cast<char*>(block.data()), 0, 0,
                                  0, 0, static_cast<uint32_t>(block.size()), nullptr, 0);
      (void)DestroyTokenStream(stream);
    }
  }
  Report(state, set);
}

BENCHMARK_CAPTURE(ProcessBlocks, in_memory, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LexBlocks, in_memory, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProcessBlocks, spilling, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LexBlocks, spilling, true)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zema

BENCHMARK_MAIN();

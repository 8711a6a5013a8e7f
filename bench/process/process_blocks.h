// The script blocks and the work that the Process benchmarks time, shared by the Google Benchmark
// program (Linux) and the plain pass counter that runs on both platforms (zema_bench_process_passes,
// which bench/compare-win32 runs beside its Windows build under Wine).
//
// Blocks are slices, cut at line ends, of the corpus files of bench/setup-corpus.sh
// (bench/corpus/files.txt; ZEMA_CORPUS_LIST overrides it): about 1 KiB for the in-memory set and about
// 18 KiB (always below 20480 bytes) for the spilling set. Each slice is lexed once up front and filed by
// whether its stream actually spilled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mocks/quiet_host.h"
#include "zema/zema.h"

namespace zema::bench {

struct BlockSet {
  std::vector<std::string> Blocks;
  int64_t Bytes = 0;
};

// The in-memory set or the spilling set, built on first use; empty without a corpus.
const BlockSet& Blocks(bool spilling);

// One session with one scanner plug-in whose contexts accept every literal, as a host sets it up.
class ProcessSession {
 public:
  ProcessSession();
  ~ProcessSession();
  ProcessSession(const ProcessSession&) = delete;
  ProcessSession& operator=(const ProcessSession&) = delete;

  bool Ready() const { return Session != nullptr; }
  // Process on every block of set, in order; the sum of the results.
  int64_t ProcessAll(const BlockSet& set);
  int64_t Literals() const { return Scanner.Literals.load(); }

 private:
  test::AcceptingScanner Scanner;
  test::QuietHost Host;
  ProcessorFactory* Factory = nullptr;
  ScriptProcessor* Processor = nullptr;
  ScriptSession* Session = nullptr;
};

// The lexer alone on every block of set: the tokens made.
int64_t LexAll(const BlockSet& set);

}  // namespace zema::bench

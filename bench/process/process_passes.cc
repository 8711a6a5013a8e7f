// The Process benchmark as whole passes over the block sets of process_blocks.h, for the builds that
// have no Google Benchmark (the Windows one, run under Wine): for each of Process and the lexer alone,
// on the in-memory and on the spilling set, passes are repeated for at least --seconds (default 0.5),
// in --rounds rounds (default 3), and the best round is printed as one line:
//   NAME blocks=N bytes=B passes=P seconds=S MBps=X blocksps=Y
// Exit status 2 when there is no corpus or no session.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "process_blocks.h"

namespace zema::bench {
namespace {

template <typename Pass>
void Measure(const char* name, const BlockSet& set, double minimum, int rounds, Pass pass) {
  double best = 0;
  int64_t bestPasses = 0;
  volatile int64_t sink = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    int64_t passes = 0;
    double seconds = 0;
    do {
      sink = sink + pass(set);
      ++passes;
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (seconds < minimum);
    if (best == 0 || seconds / static_cast<double>(passes) < best / static_cast<double>(bestPasses)) {
      best = seconds;
      bestPasses = passes;
    }
  }
  const double perPass = best / static_cast<double>(bestPasses);
  std::printf("%s blocks=%zu bytes=%lld passes=%lld seconds=%.6f MBps=%.2f blocksps=%.0f\n", name, set.Blocks.size(),
              static_cast<long long>(set.Bytes), static_cast<long long>(bestPasses), best,
              static_cast<double>(set.Bytes) / perPass / 1e6, static_cast<double>(set.Blocks.size()) / perPass);
}

int Run(int argc, char** argv) {
  double minimum = 0.5;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) minimum = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
  }
  if (Blocks(false).Blocks.empty() || Blocks(true).Blocks.empty()) {
    std::fprintf(stderr, "zema_bench_process_passes: no corpus: run bench/setup-corpus.sh\n");
    return 2;
  }
  ProcessSession session;
  if (!session.Ready()) {
    std::fprintf(stderr, "zema_bench_process_passes: cannot create the session\n");
    return 2;
  }
  for (const bool spilling : {false, true}) {
    const BlockSet& set = Blocks(spilling);
    const std::string suffix = spilling ? "/spilling" : "/in_memory";
    Measure(("Process" + suffix).c_str(), set, minimum, rounds, [&](const BlockSet& s) { return session.ProcessAll(s); });
    Measure(("Lex" + suffix).c_str(), set, minimum, rounds, [](const BlockSet& s) { return LexAll(s); });
  }
  return 0;
}

}  // namespace
}  // namespace zema::bench

int main(int argc, char** argv) { return zema::bench::Run(argc, argv); }

// stream_cost: the CPU time the c-icap service's body path (ResponseStream: decoding, the stream
// scanner, the plug-in and the rules, encoding) spends on one page, fed in the pieces c-icap hands
// over, without c-icap or the network. compare-echo measures the service as a whole; this isolates
// its own part, user time per page, one thread. PIECE "whole": FileScanner::Scan of the whole page
// instead, what zema-scan does, for comparison.
//   zema_stream_cost RULES PLUGIN FILE PIECE|whole ROUNDS [CONTENT-TYPE]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "document/document_class.h"
#include "gateway_settings.h"
#include "response_stream.h"
#include "runtime/host_runtime.h"

namespace {

double UserSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: zema_stream_cost RULES PLUGIN FILE PIECE|whole ROUNDS [CONTENT-TYPE]\n");
    return 2;
  }
  zema::host::HostConfig config;
  config.RuleFiles = {argv[1]};
  config.PluginPath = argv[2];
  std::string error;
  std::unique_ptr<zema::host::HostRuntime> runtime = zema::host::HostRuntime::Create(config, error);
  if (!runtime) {
    std::fprintf(stderr, "zema_stream_cost: %s\n", error.c_str());
    return 1;
  }
  std::ifstream in(argv[3], std::ios::binary);
  const std::vector<uint8_t> page{std::istreambuf_iterator<char>(in), {}};
  const bool whole = std::string_view(argv[4]) == "whole";
  const size_t piece = whole ? page.size() : std::strtoul(argv[4], nullptr, 10);
  const int rounds = std::atoi(argv[5]);
  if (page.empty() || piece == 0 || rounds <= 0) {
    std::fprintf(stderr, "zema_stream_cost: an empty file, or no piece size or rounds\n");
    return 2;
  }
  const zema::host::DocumentClass document = zema::host::ClassifyDocument({argc == 7 ? argv[6] : "text/html"});
  std::unique_ptr<zema::host::FileScanner> worker = runtime->NewWorker();
  const zema::icap::GatewaySettings settings;
  size_t sent = 0, blocks = 0;
  const double user = UserSeconds();
  const auto start = std::chrono::steady_clock::now();
  std::vector<uint8_t> out;
  for (int i = 0; i < rounds && whole; ++i) {
    zema::host::FileOutcome outcome = worker->Scan(page, document);
    sent += outcome.Filtered.empty() ? page.size() : outcome.Filtered.size();
    blocks += outcome.Blocks;
  }
  for (int i = 0; i < rounds && !whole; ++i) {
    zema::icap::ResponseStream stream(*worker, settings);
    if (!stream.Begin(document, "")) return 1;
    for (size_t at = 0; at < page.size(); at += piece) {
      out.clear();
      stream.Feed(std::span(page).subspan(at, std::min(piece, page.size() - at)), out);
      sent += out.size();
    }
    out.clear();
    stream.Finish(out);
    sent += out.size();
    blocks += stream.Outcome().Blocks;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.1f us user per page, %.1f us wall (%zu bytes, %zu blocks a page)\n",
              (UserSeconds() - user) / rounds * 1e6, wall / rounds * 1e6, sent / static_cast<size_t>(rounds),
              blocks / static_cast<size_t>(rounds));
  return 0;
}

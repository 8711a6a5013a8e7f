// Reads every file named in a list and finds its scripts, timing the whole loop: the finder's row
// in compare.sh. With --read-only it only reads the files (the floor).
//   zema_finder_files [--read-only] LIST   -> "<bytes> <seconds> <scripts>"
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "finder/script_finder.h"

namespace {

// Streams the listed files through one ScriptFinder in pieces of up to 64 KiB and prints a single
// line of totals. Opening and reading the files fall inside the timed span, while reading the list
// comes before it, so the time of a --read-only run can be subtracted to leave roughly the
// finder's own cost.
struct CountingSink final : zema::host::ScriptFinderSink {
  uint64_t Scripts = 0, TextBytes = 0;
  void OnStartTag(const zema::host::FoundTag&) override {}
  void OnScript(const zema::host::FoundScript& s) override {
    ++Scripts;
    TextBytes += s.Text.size();
  }
  void OnLimit(zema::host::FinderLimit) override {}
};

}  // namespace

int main(int argc, char** argv) {
  // The flag counts only when a list follows it: given alone, "--read-only" is taken as the name
  // of the list.
  const bool readOnly = argc == 3 && std::string(argv[1]) == "--read-only";
  if (argc != (readOnly ? 3 : 2)) {
    std::cerr << "usage: zema_finder_files [--read-only] LIST\n";
    return 2;
  }
  std::vector<std::string> files;
  std::ifstream list(argv[argc - 1]);
  for (std::string line; std::getline(list, line);)
    if (!line.empty()) files.push_back(line);
  if (files.empty()) {
    std::cerr << "zema_finder_files: no files listed in " << argv[argc - 1] << "\n";
    return 2;
  }
  CountingSink sink;
  zema::host::ScriptFinder finder(sink);
  std::vector<uint8_t> buffer(1 << 16);
  uint64_t bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& path : files) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
      // One file that cannot be opened ends the run without a result line, so a printed total
      // means that every listed file was opened.
      std::cerr << "zema_finder_files: cannot open " << path << "\n";
      return 1;
    }
    // The finder is shared by all files, so each one is bracketed by Reset and Finish. A read-only
    // run feeds nothing and prints 0 scripts.
    finder.Reset();
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0;) {
      bytes += n;
      if (!readOnly) finder.Feed(std::span<const uint8_t>(buffer.data(), n));
    }
    std::fclose(f);
    if (!readOnly) finder.Finish();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << bytes << " " << seconds << " " << sink.Scripts << "\n";
  return 0;
}

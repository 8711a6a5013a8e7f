// zema-scan: the reference host. Finds the script blocks of documents, runs the plug-in over them with
// a YARA-based scanner attached, reports what was removed or blanked and writes the filtered documents.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "options.h"
#include "run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  std::optional<zema::scan::Options> options = zema::scan::ParseOptions(args, error);
  if (!options) {
    std::fprintf(stderr, "zema-scan: %s\n%s", error.c_str(), zema::scan::kUsage);
    return 2;
  }
  if (options->Help) {
    std::fputs(zema::scan::kUsage, stdout);
    return 0;
  }
  // A file that cannot grow past a size limit is a write error to report, not a reason to die.
  std::signal(SIGXFSZ, SIG_IGN);
  return zema::scan::RunScan(*options);
}

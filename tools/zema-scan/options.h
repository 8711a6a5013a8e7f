// zema-scan's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/host_config.h"
#include "runtime/host_settings.h"

namespace zema::scan {

struct Options {
  std::vector<std::string> Paths;  // files, folders, or "-" for standard input
  // The host settings: --rules (empty: the bundled rules), --plugin (empty: the installed one), the
  // policy, the limits and the too-large policy, as every door has them.
  host::HostConfig Host;
  std::string OutputDir;  // -o DIR; "-": the one document to standard output
  bool InPlace = false;
  bool FollowSymlinks = false;  // --in-place writes through a symbolic link to its target
  bool BreakHardlinks = false;  // --in-place replaces a file that has other hard links
  bool Json = false;
  bool Verdicts = false;  // one line per file
  std::string LogFile;    // --log: the report is appended here too
  bool Warnings = false;  // rule compiler warnings even when the run stops on an error
  bool AllJs = false;     // --js: every input is one script block
  std::string Charset;    // --charset: the label every input is declared in, lower case ("" when none)
  unsigned Jobs = 0;      // 0: one per processor
  bool Trace = false;
  bool Help = false;
  bool Version = false;
};

// Parses argv (without the program name). On a bad command line returns nothing and sets error.
[[nodiscard]] std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);

// zema-scan's spelling of a host setting: "--max-depth"; the document size is its own "--max-size",
// which it had first.
[[nodiscard]] std::string OptionName(const host::HostSettingInfo& setting);

extern const char kUsage[];

}  // namespace zema::scan

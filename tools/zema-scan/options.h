// zema-scan's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "too_large.h"

namespace zema::scan {

struct Options {
  std::vector<std::string> Paths;      // files, folders, or "-" for standard input
  std::vector<std::string> RuleFiles;  // --rules; empty: the bundled rules
  bool RemoveScripts = false;          // the host policy blocks category 100
  std::optional<uint32_t> ExemptMask;  // CategoryMask of the one exemption record
  bool NoScan = false;                 // Process without the scan flag
  host::TooLargePolicy TooLarge = host::TooLargePolicy::Windows;
  std::string OutputDir;               // -o DIR
  bool InPlace = false;
  bool Json = false;
  bool AllJs = false;  // --js: every input is one script block
  unsigned Jobs = 0;   // 0: one per processor
  std::string PluginPath;
  bool Trace = false;
  bool Help = false;
};

// Parses argv (without the program name). On a bad command line returns nothing and sets error.
[[nodiscard]] std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);

extern const char kUsage[];

}  // namespace zema::scan

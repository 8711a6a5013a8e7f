// The command line of zema-lex. Parsing only checks the options themselves; whether the input can be
// opened and whether the count fits it are checked once the input is known.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zema::lextool {

struct Options {
  bool Wide = false;
  bool BigEndian = false;
  bool Reader = false;
  bool Json = false;
  bool Quiet = false;
  uint32_t StartOffset = 0;
  std::optional<uint32_t> Count;  // unset: the whole input from the start offset
  std::string KnownFile;          // empty: no known hashes
  std::optional<std::string> HashName;
  uint32_t Repeat = 0;            // 0: lex once, no summary
  std::string Input = "-";        // "-": standard input
  bool Help = false;              // --help: print kUsage and exit
  bool Version = false;           // --version: print the version and exit
};

// The --help text: every option, grouped, with its default. The manual page is made from it.
extern const char kUsage[];

// Parses argv; on failure returns false with a one-line cause in *error.
[[nodiscard]] bool ParseOptions(int argc, char** argv, Options* options, std::string* error);

}  // namespace zema::lextool

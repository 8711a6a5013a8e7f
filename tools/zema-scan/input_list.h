// Turns the command line's paths into the list of documents to scan, before anything is read or
// written: folders are walked (sorted, symbolic links to folders not followed), a missing path or an
// unreadable folder is an error, and every document gets the relative name it has under -o DIR.
#pragma once

#include <string>
#include <vector>

#include "runtime/file_scanner.h"
#include "options.h"

namespace zema::scan {

struct InputFile {
  std::string Path;        // as reported and opened; "-" for standard input
  std::string OutputName;  // relative path under -o DIR: below its folder argument, or the file's name
  bool IsStdin = false;
  host::DocumentClass Class;  // by the file's name; with --js one script
};

// On failure returns false with error naming the path and the cause.
[[nodiscard]] bool CollectInputs(const Options& options, std::vector<InputFile>& inputs, std::string& error);

}  // namespace zema::scan

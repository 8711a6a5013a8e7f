// Turns the command line's paths into the list of documents to scan, before anything is read or
// written: folders are walked (sorted, symbolic links to folders not followed), and every document gets
// the relative name it has under -o DIR. A missing path or an unreadable folder is an error for that
// operand alone: the others are scanned.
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

// An operand that gave no documents, or only some: its path and the message naming it and the cause.
struct InputProblem {
  std::string Path;
  std::string Message;
};

// False, with error naming the path and the cause, when the command line cannot be carried out at all
// (standard input twice, two documents for one output name); operands that are missing or unreadable
// go to problems.
[[nodiscard]] bool CollectInputs(const Options& options, std::vector<InputFile>& inputs,
                                 std::vector<InputProblem>& problems, std::string& error);

}  // namespace zema::scan

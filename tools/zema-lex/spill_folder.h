// zema-lex's token streams spill to files in the temporary directory, deleted when a stream is
// destroyed; a run stopped by a signal (Ctrl-C, a time limit's SIGTERM, a closed terminal) would leave
// the open one behind. The tool keeps its spill files in a folder of its own under $TMPDIR, which it
// removes when it ends, by a signal too. Nothing is done on Windows, whose build keeps the platform's
// own temporary directory.
#pragma once

#include <string>

namespace zema::lextool {

class SpillFolder {
 public:
  SpillFolder() = default;
  SpillFolder(const SpillFolder&) = delete;
  SpillFolder& operator=(const SpillFolder&) = delete;
  ~SpillFolder();

  // Makes the folder, points $TMPDIR at it and starts the thread that removes it on SIGINT, SIGTERM
  // or SIGHUP (those not ignored at the start) before the signal ends the process; false with error
  // set when the folder cannot be made.
  bool Open(std::string* error);

 private:
  std::string Path_;
};

}  // namespace zema::lextool

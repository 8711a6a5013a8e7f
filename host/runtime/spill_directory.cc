/*
 * Takes the directory from the environment on each call and tests it by creating a real file, so a
 * missing path or denied permission shows up as errno's text.
 */
#include "runtime/spill_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zema::host {

std::string SpillDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

bool CheckSpillDirectory(std::string& error) {
  const std::string dir = SpillDirectory();
  std::string path = dir + "/zema-spill-check.XXXXXX";
  // mkostemp writes the unique name over the X's, so path must be writable, and unlink then
  // removes that name.
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) {
    error = dir + ": the plug-in cannot make its spill files there (" + std::strerror(errno) +
            "): scripts with more than a few KB of strings would pass unscanned; set TMPDIR to a directory this user can write";
    return false;
  }
  ::close(fd);
  (void)::unlink(path.data());
  return true;
}

}  // namespace zema::host

/*
 * Fills a temporary file, then renames it over the path. Each step runs only if those before it
 * succeeded, and the first failure is the one reported. The descriptor is closed either way,
 * before the rename or the removal.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace zema::scan {

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 also counts as failure, or the loop could spin without progress.
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return true;
}

mode_t NewFileMode() {
  static const mode_t mode = [] {
    // umask can be read only by setting it, so it is put back at once; mask 022 gives 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, mode_t mode,
                         std::string& error, const std::function<void(int)>& prepare) {
  std::filesystem::path target(path);
  // rename cannot cross file systems, hence the same folder.
  std::string pattern =
      (target.parent_path() / ("." + target.filename().string() + ".zema-XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    error = path + ": cannot create a temporary file beside it: " + std::strerror(errno);
    return false;
  }
  const char* step = nullptr;
  if (!WriteAll(fd, bytes)) {
    step = "cannot write";
  } else if (prepare(fd), ::fchmod(fd, mode) != 0) {
    step = "cannot set the permissions of";
  } else if (::fsync(fd) != 0) {
    step = "cannot flush";
  }
  // close may overwrite errno, so the cause of an earlier failure is kept first.
  int savedErrno = errno;
  if (::close(fd) != 0 && !step) {
    step = "cannot write";
    savedErrno = errno;
  }
  if (!step && ::rename(name.data(), path.c_str()) != 0) {
    step = "cannot replace";
    savedErrno = errno;
  }
  if (step) {
    ::unlink(name.data());
    error = path + ": " + step + " the file: " + std::strerror(savedErrno);
    return false;
  }
  return true;
}

}  // namespace zema::scan

/*
 * Writes each trace line to standard error or appends it to a file; the setting is read and the
 * file opened anew for every line, so no descriptor outlives a call.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "default_sink.h"

namespace zema::support {
namespace {

void WriteAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, text, length);
    // EINTR means a signal came before any byte was written, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

}  // namespace

void DefaultTraceSink(void* /*user*/, const char* /*channel*/, const char* line) {
  const char* where = std::getenv("ZEMA_TRACE");
  if (where == nullptr || where[0] == '\0') return;
  const size_t length = std::strlen(line);
  if (std::strcmp(where, "stderr") == 0) {
    WriteAll(STDERR_FILENO, line, length);
    return;
  }
  // One write per line with O_APPEND keeps lines of concurrent writers whole.
  const int fd = open(where, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  WriteAll(fd, line, length);
  close(fd);
}

}  // namespace zema::support

// Writes a document so that its path holds either the old content or the whole new one: the bytes go
// to a temporary file in the same folder, are flushed to disk, and the temporary file is renamed over
// the path. On any failure the temporary file is removed and the path is left as it was.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace zema::scan {

// mode: the permission bits the file gets. On failure returns false and error names the path and the
// cause.
// prepare runs on the temporary file's descriptor once the bytes are written and before the mode is
// set (a change of owner would clear set-id bits set earlier).
[[nodiscard]] bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, mode_t mode,
                                       std::string& error, const std::function<void(int)>& prepare = [](int) {});

// Writes every byte to fd, going on after short writes and interruptions; false on a write error
// (errno tells which).
[[nodiscard]] bool WriteAll(int fd, std::span<const uint8_t> bytes);

// The permission bits of a new file under the process's umask (read once, at the first call).
[[nodiscard]] mode_t NewFileMode();

}  // namespace zema::scan

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "services/posix_errors.h"
#include "services/temp_file_kernel.h"

namespace zema::services {

using posix::RetryOnInterrupt;

int CreateTempFile(char* path) {
  // A failed mkostemp may leave its letters in the template: every attempt starts from the Xs.
  static constexpr char kUnique[] = "XXXXXX";
  std::memcpy(path + std::strlen(path) - (sizeof kUnique - 1), kUnique, sizeof kUnique - 1);
  return RetryOnInterrupt([&] { return ::mkostemp(path, O_CLOEXEC); });
}

bool KernelFileMade(const TempFileKernel& kernel) { return kernel.Fd >= 0; }

bool MakeKernelFile(TempFileKernel* kernel) {
  kernel->Fd = CreateTempFile(kernel->Path);
  return kernel->Fd >= 0;
}

bool KernelWriteAt(TempFileKernel* kernel, const uint8_t* source, uint32_t count, int64_t offset,
                   uint32_t* written) {
  uint32_t done = 0;
  bool ok = true;
  while (done < count) {
    const ssize_t put = RetryOnInterrupt(
        [&] { return ::pwrite(kernel->Fd, source + done, count - done, static_cast<off_t>(offset + done)); });
    if (put <= 0) {  // a full disk shows as a failure, not as a short count
      ok = false;
      break;
    }
    done += static_cast<uint32_t>(put);
  }
  *written = done;
  return ok;
}

// The kernel holds every byte asked for here, so an early end means the file was cut behind the
// record's back: a failure, never a short count.
bool KernelReadAt(TempFileKernel* kernel, uint8_t* destination, uint32_t count, int64_t offset) {
  uint32_t done = 0;
  while (done < count) {
    const ssize_t got = RetryOnInterrupt(
        [&] { return ::pread(kernel->Fd, destination + done, count - done, static_cast<off_t>(offset + done)); });
    if (got <= 0) return false;
    done += static_cast<uint32_t>(got);
  }
  return true;
}

bool KernelSetLength(TempFileKernel* kernel, int64_t length) {
  return RetryOnInterrupt([&] { return ::ftruncate(kernel->Fd, static_cast<off_t>(length)); }) == 0;
}

bool CloseKernelFile(TempFileKernel* kernel) {
  if (kernel->Fd < 0) return true;  // never made: no name to delete
  // close() is not repeated on EINTR: Linux has released the descriptor by then.
  const bool closed = ::close(kernel->Fd) == 0 || errno == EINTR;
  kernel->Fd = -1;
  return ::unlink(kernel->Path) == 0 && closed;
}

}  // namespace zema::services

#include <windows.h>

#include "services/temp_file_kernel.h"

namespace zema::services {

namespace {

// One transfer at a 64-bit offset on a handle opened for synchronous use.
OVERLAPPED At(int64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
  where.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  return where;
}

}  // namespace

bool KernelFileMade(const TempFileKernel& kernel) { return kernel.Handle != INVALID_HANDLE_VALUE; }

// GetTempFileNameW makes the empty file under a fresh name; CreateFileW then opens it as a temporary
// file. A file that cannot be opened is deleted again.
bool MakeKernelFile(TempFileKernel* kernel) {
  if (GetTempFileNameW(kernel->Directory, L"sos", 0, kernel->Name) == 0) return false;
  HANDLE handle = CreateFileW(kernel->Name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DeleteFileW(kernel->Name);
    return false;
  }
  kernel->Handle = handle;
  return true;
}

bool KernelWriteAt(TempFileKernel* kernel, const uint8_t* source, uint32_t count, int64_t offset,
                   uint32_t* written) {
  uint32_t done = 0;
  bool ok = true;
  while (done < count) {
    OVERLAPPED where = At(offset + done);
    DWORD put = 0;
    if (!WriteFile(kernel->Handle, source + done, count - done, &put, &where) || put == 0) {
      ok = false;
      break;
    }
    done += put;
  }
  *written = done;
  return ok;
}

bool KernelReadAt(TempFileKernel* kernel, uint8_t* destination, uint32_t count, int64_t offset) {
  uint32_t done = 0;
  while (done < count) {
    OVERLAPPED where = At(offset + done);
    DWORD got = 0;
    if (!ReadFile(kernel->Handle, destination + done, count - done, &got, &where) || got == 0) return false;
    done += got;
  }
  return true;
}

bool KernelSetLength(TempFileKernel* kernel, int64_t length) {
  LARGE_INTEGER target;
  target.QuadPart = length;
  return SetFilePointerEx(kernel->Handle, target, nullptr, FILE_BEGIN) && SetEndOfFile(kernel->Handle);
}

bool CloseKernelFile(TempFileKernel* kernel) {
  if (kernel->Handle == INVALID_HANDLE_VALUE) return true;  // never made: no name to delete
  const bool closed = CloseHandle(kernel->Handle) != 0;
  kernel->Handle = INVALID_HANDLE_VALUE;
  return DeleteFileW(kernel->Name) != 0 && closed;
}

}  // namespace zema::services

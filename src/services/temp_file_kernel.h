// The kernel's side of a private temporary file (buffered_temp_file.h): the few calls each platform
// makes for it, behind one set of functions so that the buffering above is the same code everywhere.
// POSIX makes the file with mkostemp from a template "<dir>/sosXXXXXX" (mode 0600, close-on-exec) and
// unlinks it on close; Win32 makes it with GetTempFileNameW (prefix "sos") in the directory
// GetTempPathW gave when the record was made, opens it with CreateFileW and FILE_ATTRIBUTE_TEMPORARY,
// and deletes it with DeleteFileW on close.
#pragma once

#include <cstdint>

#include "services/system_services.h"
#if !defined(_WIN32)
#include "services/utf8_names.h"
#endif

namespace zema::services {

struct TempFileKernel {
#if defined(_WIN32)
  void* Handle;                              // INVALID_HANDLE_VALUE until the file is made
  WideChar Directory[SVC_NAME_CAPACITY];     // where it will be made, with its trailing separator
  WideChar Name[SVC_NAME_CAPACITY];          // its name once made
#else
  int Fd;                                     // -1 until the file is made
  char Path[posix::NARROW_NAME_CAPACITY];    // the template until then, the file's name after
#endif
};

// Whether the file has been made.
[[nodiscard]] bool KernelFileMade(const TempFileKernel& kernel);
// Makes the file; false with nothing made and the record as it was (it may be tried again).
[[nodiscard]] bool MakeKernelFile(TempFileKernel* kernel);
// Writes count bytes at offset; *written says how many reached the file, failure or not. A full disk
// is a failure, not a short count.
[[nodiscard]] bool KernelWriteAt(TempFileKernel* kernel, const uint8_t* source, uint32_t count, int64_t offset,
                                 uint32_t* written);
// Reads exactly count bytes at offset; an early end is a failure.
[[nodiscard]] bool KernelReadAt(TempFileKernel* kernel, uint8_t* destination, uint32_t count, int64_t offset);
// Cuts or extends the file to length (zeros).
[[nodiscard]] bool KernelSetLength(TempFileKernel* kernel, int64_t length);
// Closes and deletes a made file; true when both succeeded (and for a file never made).
[[nodiscard]] bool CloseKernelFile(TempFileKernel* kernel);

#if !defined(_WIN32)
// Creates a fresh file from path, a template "<dir>/sosXXXXXX", exclusively with mode 0600 and
// close-on-exec, and leaves its name in path. The descriptor, or -1 with nothing created (the same
// template may be tried again).
[[nodiscard]] int CreateTempFile(char* path);
#endif

}  // namespace zema::services

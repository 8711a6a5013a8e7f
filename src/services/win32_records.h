// The records behind the Win32 system services table. Plain files' records live in fixed blocks of the
// global heap, private temporary files' in the blocks of buffered_temp_file.h. Kept in a header of
// their own so that the Win32 service tests can build a record around a handle of their choosing (a
// closed or invalid one).
#pragma once

#include <windows.h>

#include <cstdint>

#include "services/buffered_temp_file.h"
#include "services/system_services.h"

namespace zema {

struct FileRecord {
  HANDLE Handle;                         // INVALID_HANDLE_VALUE for a private temporary file
  int64_t Position;                      // the handle's file pointer (other files)
  services::BufferedTempFile* Buffered;  // private temporary files only (in the record's block), else null
};

struct SyncRecord {
  HANDLE Handle;  // a mutex or a semaphore
};

}  // namespace zema

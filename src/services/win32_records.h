// The records behind the Win32 system services table. Both live in fixed blocks of the global heap.
// Kept in a header of their own so that the Win32 service tests can build a record around a handle
// of their choosing (a closed or invalid one).
#pragma once

#include <windows.h>

#include "services/system_services.h"

namespace zema {

struct FileRecord {
  HANDLE Handle;
  WideChar* OwnedName;  // SVC_NAME_CAPACITY characters, deleted and freed on close; or null
};

struct SyncRecord {
  HANDLE Handle;  // a mutex or a semaphore
};

}  // namespace zema

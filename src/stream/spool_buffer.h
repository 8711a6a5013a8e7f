// SpoolBuffer: an append-only byte store of any length in a fixed memory window of Capacity bytes.
// Once the data outgrow the window they live in a temporary spill file ("sos...", deleted on destroy)
// and the window holds a part of them. Reads inside the window touch no file; other reads re-centre the
// window on the requested range. All memory and file access goes through the services table the spool
// was created with, which must outlive it.
//
// Thread safety: none; a spool belongs to one thread at a time.
#pragma once

#include <cstdint>

#include "services/system_services.h"

namespace zema {

enum SpoolStatus : uint32_t {
  SPOOL_OK = 0,
  SPOOL_NO_MEMORY = 1,     // allocating or freeing a block failed
  SPOOL_IO_ERROR = 2,      // a spill-file operation failed
  SPOOL_BAD_ARGUMENT = 3,  // missing spool or out location, or a range outside the data
};

struct SpoolBuffer {
  const SystemServices* Services;  // borrowed
  uint8_t* Window;                 // Capacity bytes from MemAlloc
  uint32_t Capacity;               // window size, fixed at creation
  uint32_t WindowFill;             // valid bytes at the start of the window
  uint32_t WindowStart;            // absolute position of the window's first byte
  uint32_t Length;                 // bytes appended so far
  FileRecord* SpillFile;           // null until the first spill
};

// On success stores the new spool in *out and returns SPOOL_OK; on failure leaves *out untouched.
[[nodiscard]] SpoolStatus CreateSpool(const SystemServices* services, uint32_t capacity, SpoolBuffer** out);
// Ends the spool and deletes its spill file. The spool must not be used again, whatever the result.
SpoolStatus DestroySpool(SpoolBuffer* spool);
// Appends count bytes from source.
[[nodiscard]] SpoolStatus AppendSpool(SpoolBuffer* spool, uint32_t count, const void* source);
// Copies count bytes from position into destination.
[[nodiscard]] SpoolStatus ReadSpool(SpoolBuffer* spool, uint32_t position, void* destination, uint32_t count);

}  // namespace zema

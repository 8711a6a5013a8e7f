// SpoolBuffer: an append-only byte store of any length in a fixed memory window of Capacity bytes.
// Once the data outgrow the window they live in a temporary spill file ("sos...", deleted on destroy)
// and the window holds a part of them. Reads inside the window touch no file; other reads re-centre the
// window on the requested range. All memory and file access goes through the services table the spool
// was created with, which must outlive it.
//
// Thread safety: none; a spool belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <cstring>

#include "services/system_services.h"

namespace zema {

enum SpoolStatus : uint32_t {
  SPOOL_OK = 0,
  SPOOL_NO_MEMORY = 1,     // allocating or freeing a block failed
  SPOOL_IO_ERROR = 2,      // a spill-file operation failed
  SPOOL_BAD_ARGUMENT = 3,  // missing spool or out location, or a range outside the data
};

// The most data a spool holds: 0xFFFFFFFF is the failure value of the file length, so an append that
// would go past this is refused rather than wrapping the 32-bit length.
inline constexpr uint32_t SPOOL_MAX_LENGTH = 0xFFFFFFFEu;

struct SpoolBuffer {
  const SystemServices* Services;  // borrowed
  uint8_t* Window;                 // Capacity bytes from MemAlloc
  uint32_t Capacity;               // window size, fixed at creation
  uint32_t WindowFill;             // valid bytes at the start of the window
  uint32_t WindowStart;            // absolute position of the window's first byte
  uint32_t Length;                 // bytes appended so far
  FileRecord* SpillFile;           // null until the first spill
  // Bytes at the start of the spill file that the spool wrote and counts. A write that fails part way
  // leaves the file longer: those bytes are no data, and the spool takes no file operation after them.
  uint32_t SpilledLength;
};

// On success stores the new spool in *out and returns SPOOL_OK; on failure leaves *out untouched.
// Capacities below 2 are refused with SPOOL_BAD_ARGUMENT (a spill keeps half a window).
[[nodiscard]] SpoolStatus CreateSpool(const SystemServices* services, uint32_t capacity, SpoolBuffer** out);
// Ends the spool and deletes its spill file. Everything is released whatever fails; the result is the
// worst failure (SPOOL_IO_ERROR above SPOOL_NO_MEMORY). The spool must not be used again.
SpoolStatus DestroySpool(SpoolBuffer* spool);
// Appends count bytes from source (null only when count is 0). Past SPOOL_MAX_LENGTH: SPOOL_BAD_ARGUMENT.
[[nodiscard]] inline SpoolStatus AppendSpool(SpoolBuffer* spool, uint32_t count, const void* source);
// Copies count bytes from position into destination (null only when count is 0).
[[nodiscard]] inline SpoolStatus ReadSpool(SpoolBuffer* spool, uint32_t position, void* destination,
                                           uint32_t count);

// The out-of-line paths of AppendSpool and ReadSpool. REQUIRES: the inline path did not apply (callers
// use AppendSpool and ReadSpool).
[[nodiscard]] SpoolStatus AppendSpoolSlow(SpoolBuffer* spool, uint32_t count, const void* source);
[[nodiscard]] SpoolStatus ReadSpoolSlow(SpoolBuffer* spool, uint32_t position, void* destination, uint32_t count);

// The free room behind the spool's data, for a caller that writes bytes there itself and then counts
// them with CommitSpoolAppend: the window's free bytes when its data end where the spool ends (capped
// so that the spool never passes SPOOL_MAX_LENGTH), else a Size of 0. Writing n bytes at At and
// committing them is exactly AppendSpool of those bytes; nothing else may touch the spool in between.
struct SpoolRoom {
  uint8_t* At;
  uint32_t Size;
};

inline SpoolRoom SpoolAppendRoom(const SpoolBuffer* spool) {
  uint8_t* at = spool->Window + spool->WindowFill;
  if (spool->WindowStart + spool->WindowFill != spool->Length) return {at, 0};
  const uint32_t room = spool->Capacity - spool->WindowFill;
  const uint32_t left = SPOOL_MAX_LENGTH - spool->Length;
  return {at, room < left ? room : left};
}

// REQUIRES: count bytes were written at SpoolAppendRoom(spool).At, count is at most its Size, and the
// spool was not touched since.
inline void CommitSpoolAppend(SpoolBuffer* spool, uint32_t count) {
  spool->WindowFill += count;
  spool->Length += count;
}

// Bytes appended so far.
[[nodiscard]] inline uint32_t SpoolLength(const SpoolBuffer* spool) { return spool->Length; }

// The token stream appends a code per token: an append that fits behind the window's data is a copy,
// with no call and no services access. Everything else (missing arguments, a spill) goes out of line.
inline SpoolStatus AppendSpool(SpoolBuffer* spool, uint32_t count, const void* source) {
  if (spool != nullptr && source != nullptr) {
    const SpoolRoom room = SpoolAppendRoom(spool);
    if (count <= room.Size) {
      std::memcpy(room.At, source, count);
      CommitSpoolAppend(spool, count);
      return SPOOL_OK;
    }
  }
  return AppendSpoolSlow(spool, count, source);
}

// A read inside the window is a copy; misses, empty reads and bad ranges go out of line.
inline SpoolStatus ReadSpool(SpoolBuffer* spool, uint32_t position, void* destination, uint32_t count) {
  if (spool != nullptr && destination != nullptr && position >= spool->WindowStart) {
    const uint32_t offset = position - spool->WindowStart;
    if (offset < spool->WindowFill && count <= spool->WindowFill - offset) {
      std::memcpy(destination, spool->Window + offset, count);
      return SPOOL_OK;
    }
  }
  return ReadSpoolSlow(spool, position, destination, count);
}

}  // namespace zema

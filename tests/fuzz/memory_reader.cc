/*
 * Serves seeks and reads from a byte buffer through a copy of the platform's services table, so
 * the shared table keeps its own slots. Both callbacks ignore the file handle and recover their
 * reader from the table pointer; they share its one Position.
 */
#include "memory_reader.h"

#include <cstring>

namespace zema::fuzz {
namespace {

MemoryReader* Self(SvcTable table) { return reinterpret_cast<MemoryReader*>(const_cast<SystemServices*>(table)); }

int32_t ZEMA_CDECL Seek(SvcTable table, FileRecord*, int32_t distance, uint32_t origin) {
  MemoryReader* r = Self(table);
  int64_t base;
  switch (origin) {
    case SVC_SEEK_START: base = 0; break;
    case SVC_SEEK_CURRENT: base = r->Position; break;
    case SVC_SEEK_END: base = r->Size; break;
    default: return SVC_FAILED;
  }
  // Summed in 64 bits, since a 32-bit position plus distance could overflow before the range
  // check; a refused seek leaves Position as it was.
  const int64_t target = base + distance;
  if (target < 0 || target > INT32_MAX) return SVC_FAILED;
  r->Position = static_cast<uint32_t>(target);  // past the end is allowed; reads there give 0
  return static_cast<int32_t>(target);
}

int32_t ZEMA_CDECL Read(SvcTable table, FileRecord*, void* destination, uint32_t count) {
  MemoryReader* r = Self(table);
  ++r->Reads;
  if (destination == nullptr && count != 0) return SVC_FAILED;
  // The byte count is returned as int32_t, so a larger one would turn negative.
  if (count > INT32_MAX) count = INT32_MAX;
  // Comparing first keeps the unsigned subtraction from wrapping after a seek past the end: with
  // Size 10, Position 8 leaves 2 bytes and Position 12 leaves 0.
  uint32_t n = r->Position < r->Size ? r->Size - r->Position : 0;
  if (n > count) n = count;
  if (r->MaxRead != 0 && n > r->MaxRead) n = r->MaxRead;
  if (n != 0) std::memcpy(destination, r->Data + r->Position, n);
  r->Position += n;
  return static_cast<int32_t>(n);
}

}  // namespace

MemoryReader::MemoryReader(const uint8_t* data, uint32_t size, uint32_t maxRead)
    : Table(*GetSystemServices()), Data(data), Size(size), MaxRead(maxRead) {
  Table.FileSeek = Seek;
  Table.FileRead = Read;
}

}  // namespace zema::fuzz

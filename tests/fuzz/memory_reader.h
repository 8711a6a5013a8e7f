// A reader table over bytes in memory: FileSeek and FileRead of the services table on one input, with
// every other slot the platform's. Reads may be cut short to a chosen size, as a pipe or a slow file
// would deliver them; a short count is no error for a reader.
#pragma once

#include <cstdint>

#include "services/system_services.h"

namespace zema::fuzz {

struct MemoryReader {
  SystemServices Table;  // first: the slots cast their table argument back to this record
  const uint8_t* Data;
  uint32_t Size;
  uint32_t Position = 0;
  uint32_t MaxRead;  // 0: no limit
  uint64_t Reads = 0;

  MemoryReader(const uint8_t* data, uint32_t size, uint32_t maxRead);
  const SystemServices* Services() const { return &Table; }
  // The handle to pass as the lexer's input.
  FileRecord* Input() { return reinterpret_cast<FileRecord*>(this); }
};

}  // namespace zema::fuzz

// FileRead delivers up to the count asked for: a reader (a pipe, a host's own table) may hand over a
// little at a time without being at the end. Code that needs a whole range reads it through here.
#pragma once

#include <cstdint>

#include "services/system_services.h"

namespace zema {

// Reads count bytes into destination with as many FileRead calls as it takes. False when a read fails
// or the file ends first; the bytes read by then are in destination and the position is past them.
[[nodiscard]] inline bool ReadExactly(const SystemServices* reader, FileRecord* file, void* destination,
                                      uint32_t count) {
  auto* to = static_cast<uint8_t*>(destination);
  while (count != 0) {
    const int32_t got = reader->FileRead(reader, file, to, count);
    if (got <= 0 || static_cast<uint32_t>(got) > count) return false;
    to += got;
    count -= static_cast<uint32_t>(got);
  }
  return true;
}

}  // namespace zema

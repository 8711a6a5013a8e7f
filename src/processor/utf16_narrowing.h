// Recognising UTF-16 script blocks by their first two bytes, and narrowing them to one byte per
// character for the lexer. Characters above U+00FF are dropped, each with a trace line; nothing is
// dropped silently (a byte order mark is a character like any other).
//
// Thread safety: no state of their own; any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace zema {

// Reads exactly bytes[0] and bytes[1]. True when the block is taken as UTF-16, with *bigEndian set to
// its byte order (1 big-endian, 0 little-endian) and one trace line written; false leaves *bigEndian
// untouched and writes nothing.
[[nodiscard]] bool DetectUtf16(const uint8_t* bytes, uint8_t* bigEndian) noexcept;

// The narrow copy of a UTF-16 block: the characters with high byte 0, in order, one byte each.
struct NarrowCopy {
  std::vector<uint8_t> Bytes;  // length / 2 bytes, zero-filled; the first Count are the characters
  uint32_t Count = 0;          // narrowed characters
};

// Narrows length bytes at block (an odd last byte is ignored, with a trace line). Throws std::bad_alloc
// when the copy cannot be allocated; nothing is held then. REQUIRES: length >= 0.
[[nodiscard]] NarrowCopy NarrowUtf16(const uint8_t* block, int32_t length, bool bigEndian);

}  // namespace zema

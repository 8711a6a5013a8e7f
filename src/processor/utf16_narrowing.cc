/*
 * Picks a byte order from a block's first two bytes, and keeps the low byte of each pair whose
 * high byte is zero.
 */
#include "processor/utf16_narrowing.h"

#include "object/module_state.h"

namespace zema {

bool DetectUtf16(const uint8_t* bytes, uint8_t* bigEndian) noexcept {
  // No length is passed in, so at least two bytes must be readable.
  const uint8_t b0 = bytes[0];
  const uint8_t b1 = bytes[1];
  // The order of the rules matters: FE 00 and FF 00 are not marks but little-endian text, and 00 00 is
  // big-endian.
  if (b0 == 0xFE && b1 == 0xFF) {
    TraceLog(L"BOM found: big endian\n");
    *bigEndian = 1;
  } else if (b0 == 0xFF && b1 == 0xFE) {
    TraceLog(L"BOM found: little endian\n");
    *bigEndian = 0;
  } else if (b0 == 0x00) {
    TraceLog(L"Zero byte found: assuming big endian\n");
    *bigEndian = 1;
  } else if (b1 == 0x00) {
    TraceLog(L"Zero byte found: assuming little endian\n");
    *bigEndian = 0;
  } else {
    return false;
  }
  return true;
}

NarrowCopy NarrowUtf16(const uint8_t* block, int32_t length, bool bigEndian) {
  if (length % 2 != 0) TraceLog(L"*** Odd number of bytes in Unicode script.");
  const uint32_t characters = length > 0 ? static_cast<uint32_t>(length) / 2 : 0;
  NarrowCopy copy;
  copy.Bytes.resize(characters);
  // Offset of the high byte within a pair: little-endian 41 00 gives high 00 and low 41, so 41 is
  // kept.
  const int highAt = bigEndian ? 0 : 1;
  for (uint32_t k = 0; k < characters; ++k) {
    const uint8_t high = block[2 * k + highAt];
    const uint8_t low = block[2 * k + (1 - highAt)];
    if (high == 0) {
      // Count moves only for a kept character, so the output stays contiguous and Count never
      // exceeds characters.
      copy.Bytes[copy.Count++] = low;
    } else {
      TraceLog(L"*** Non-ASCII (0x%02X%02X) in Unicode script\n", static_cast<unsigned>(high),
               static_cast<unsigned>(low));
    }
  }
  return copy;
}

}  // namespace zema

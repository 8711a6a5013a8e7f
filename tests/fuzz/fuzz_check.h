// What every fuzz target shares: a check that stops the run with a message (libFuzzer keeps the input
// that got there), and a reader that takes the target's settings from the front of the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, ...)                                        \
  do {                                                                    \
    if (!(condition)) {                                                   \
      std::fprintf(stderr, "%s:%d: broken: %s: ", __FILE__, __LINE__, #condition); \
      std::fprintf(stderr, __VA_ARGS__);                                  \
      std::fprintf(stderr, "\n");                                         \
      std::abort();                                                       \
    }                                                                     \
  } while (0)

namespace zema::fuzz {

// Settings bytes from the front of the input; past its end every byte reads as 0, so a short input
// still runs with the plainest settings.
class Settings {
 public:
  Settings(const uint8_t* data, size_t size) : Data(data), Size(size) {}
  uint8_t Byte() { return Pos < Size ? Data[Pos++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
  uint32_t Dword() { return static_cast<uint32_t>(Word()) | static_cast<uint32_t>(Word()) << 16; }
  // The bytes after the settings taken so far.
  const uint8_t* Rest() const { return Data + (Pos < Size ? Pos : Size); }
  size_t RestSize() const { return Pos < Size ? Size - Pos : 0; }

 private:
  const uint8_t* Data;
  size_t Size;
  size_t Pos = 0;
};

}  // namespace zema::fuzz

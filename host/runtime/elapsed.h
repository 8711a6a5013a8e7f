// Nanoseconds on the monotonic clock since a point taken with std::chrono::steady_clock::now().
#pragma once

#include <chrono>
#include <cstdint>

namespace zema::host {

[[nodiscard]] inline uint64_t NanosecondsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace zema::host

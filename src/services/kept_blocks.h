// Memory blocks of one size that a services table keeps back process-wide when their user is done, up
// to kSlots of them, for the next user, instead of giving them back to the C heap: glibc returns blocks
// this large to the system, and the next user gets them again with fresh pages and their faults. Blocks
// start on a cache line. The kept ones are freed when the library is unloaded.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#if defined(_WIN32)
#include <malloc.h>
#endif

namespace zema::services {

inline constexpr size_t KEPT_BLOCK_ALIGNMENT = 64;

template <size_t kSize, size_t kSlots>
class KeptBlocks {
  static_assert(kSize % KEPT_BLOCK_ALIGNMENT == 0, "aligned_alloc takes whole multiples of the alignment");

 public:
  constexpr KeptBlocks() = default;
  KeptBlocks(const KeptBlocks&) = delete;
  KeptBlocks& operator=(const KeptBlocks&) = delete;
  ~KeptBlocks() {
    for (auto& kept : Kept) Free(kept.exchange(nullptr));
  }

  // A kept block, else a new one; null when the memory is not there.
  void* Take() {
    for (auto& kept : Kept) {
      if (void* block = kept.exchange(nullptr)) return block;
    }
#if defined(_WIN32)
    return ::_aligned_malloc(kSize, KEPT_BLOCK_ALIGNMENT);  // the C runtime of Windows has no aligned_alloc
#else
    return std::aligned_alloc(KEPT_BLOCK_ALIGNMENT, kSize);
#endif
  }

  // Keeps block (one of Take's) when a slot is free, else frees it.
  void GiveBack(void* block) {
    for (auto& kept : Kept) {
      void* empty = nullptr;
      if (kept.compare_exchange_strong(empty, block)) return;
    }
    Free(block);
  }

 private:
  static void Free(void* block) {
#if defined(_WIN32)
    ::_aligned_free(block);
#else
    std::free(block);
#endif
  }

  std::atomic<void*> Kept[kSlots] = {};
};

}  // namespace zema::services

/*
 * Replaces the global operator new and delete of the whole program with versions on malloc and
 * free that count live blocks and can make one chosen allocation fail. Every form ends in Allocate
 * or Free, and the counters they share are atomic, so threads may allocate at the same time.
 */
#include "mocks/fail_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace zema::test {
namespace {

std::atomic<int64_t> gCountdown{0};  // 0: disarmed; otherwise allocations left until the failing one
std::atomic<bool> gFailed{false};
// Can fall below zero when blocks made before arming are freed after it.
std::atomic<int64_t> gLive{0};

// One allocation: false when this is the one that must fail.
bool MayAllocate() {
  int64_t left = gCountdown.load(std::memory_order_relaxed);
  // A failed exchange reloads left, so the loop tries again with the current value and stops at 0.
  // Armed with 2, the first call takes the count to 1 and passes, the second takes it to 0 and
  // fails, and later calls pass.
  while (left > 0) {
    if (gCountdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
      if (left == 1) {
        gFailed.store(true, std::memory_order_relaxed);
        return false;
      }
      break;
    }
  }
  return true;
}

void* Allocate(std::size_t size) {
  if (!MayAllocate()) return nullptr;
  // malloc(0) may return null, which would look like a failed allocation.
  void* block = std::malloc(size != 0 ? size : 1);
  if (block != nullptr) gLive.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void Free(void* block) {
  if (block == nullptr) return;
  gLive.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

}  // namespace

void FailAllocationAt(int64_t k) {
  gFailed.store(false);
  gLive.store(0);
  // Stored last, so the flag and the live count are already reset when the countdown starts.
  gCountdown.store(k > 0 ? k : 0);
}

void DisarmAllocationFailure() { gCountdown.store(0); }
bool AllocationFailed() { return gFailed.load(); }
int64_t LiveAllocationsSinceArmed() { return gLive.load(); }

}  // namespace zema::test

void* operator new(std::size_t size) {
  void* block = zema::test::Allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return zema::test::Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return zema::test::Allocate(size); }
void operator delete(void* block) noexcept { zema::test::Free(block); }
void operator delete[](void* block) noexcept { zema::test::Free(block); }
void operator delete(void* block, std::size_t) noexcept { zema::test::Free(block); }
void operator delete[](void* block, std::size_t) noexcept { zema::test::Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { zema::test::Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { zema::test::Free(block); }

// Locks on Win32: a slim reader/writer lock, taken exclusively, placed in the caller's ZemaLock storage.
// It needs no teardown; a wait with a time limit polls, since the lock itself has no timed acquire.
#include <windows.h>

#include <new>

#include "zema/support.h"

namespace {

static_assert(sizeof(SRWLOCK) <= sizeof(ZemaLock::Storage), "an SRW lock fits the lock storage");
static_assert(alignof(SRWLOCK) <= alignof(ZemaLock), "the lock storage is aligned for an SRW lock");

SRWLOCK* SrwOf(ZemaLock* lock) { return std::launder(reinterpret_cast<SRWLOCK*>(lock->Storage)); }

// Tries until the deadline, sleeping a millisecond between tries.
bool AcquireWithin(SRWLOCK* srw, int32_t timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
  for (;;) {
    if (TryAcquireSRWLockExclusive(srw)) return true;
    if (GetTickCount64() >= deadline) return false;
    Sleep(1);
  }
}

}  // namespace

extern "C" {

void zema_support_lock_init(ZemaLock* lock) {
  if (lock == nullptr) return;
  InitializeSRWLock(new (lock->Storage) SRWLOCK);
}

void zema_support_lock_destroy(ZemaLock* /*lock*/) {}

ZemaBool zema_support_guard_init(ZemaGuard* guard, ZemaLock* lock, int32_t timeoutMs, uint32_t /*flags*/) {
  if (guard == nullptr) return 0;
  guard->Held = nullptr;
  if (lock == nullptr) return 0;
  if (timeoutMs < 0) {
    AcquireSRWLockExclusive(SrwOf(lock));
  } else if (!AcquireWithin(SrwOf(lock), timeoutMs)) {
    return 0;
  }
  guard->Held = lock;
  return 1;
}

void zema_support_guard_destroy(ZemaGuard* guard) {
  if (guard == nullptr || guard->Held == nullptr) return;
  ReleaseSRWLockExclusive(SrwOf(guard->Held));
  guard->Held = nullptr;
}

}  // extern "C"

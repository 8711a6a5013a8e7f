// Locks on POSIX: a pthread mutex placed in the caller's ZemaLock storage.
#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <new>

#include "zema/support.h"

namespace {

static_assert(sizeof(pthread_mutex_t) <= sizeof(ZemaLock::Storage), "a mutex fits the lock storage");
static_assert(alignof(pthread_mutex_t) <= alignof(ZemaLock), "the lock storage is aligned for a mutex");

pthread_mutex_t* MutexOf(ZemaLock* lock) { return std::launder(reinterpret_cast<pthread_mutex_t*>(lock->Storage)); }

// Absolute CLOCK_REALTIME deadline timeoutMs from now, as pthread_mutex_timedlock wants it.
timespec DeadlineAfter(int32_t timeoutMs) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // The sum can pass one second, which tv_nsec may not hold, so the excess is carried. With
  // timeoutMs 1700 and tv_nsec 600000000, nanos is 1300000000: tv_sec grows by 1 + 1 and tv_nsec
  // becomes 300000000.
  long long nanos = now.tv_nsec + static_cast<long long>(timeoutMs % 1000) * 1000000LL;
  now.tv_sec += timeoutMs / 1000 + static_cast<time_t>(nanos / 1000000000LL);
  now.tv_nsec = static_cast<long>(nanos % 1000000000LL);
  return now;
}

}  // namespace

extern "C" {

void zema_support_lock_init(ZemaLock* lock) {
  if (lock == nullptr) return;
  new (lock->Storage) pthread_mutex_t;
  pthread_mutex_init(MutexOf(lock), nullptr);
}

void zema_support_lock_destroy(ZemaLock* lock) {
  if (lock == nullptr) return;
  pthread_mutex_destroy(MutexOf(lock));
}

ZemaBool zema_support_guard_init(ZemaGuard* guard, ZemaLock* lock, int32_t timeoutMs, uint32_t /*flags*/) {
  if (guard == nullptr) return 0;
  // Cleared before anything can fail, so that zema_support_guard_destroy does nothing for a guard
  // that took no lock.
  guard->Held = nullptr;
  if (lock == nullptr) return 0;
  int rc;
  if (timeoutMs < 0) {
    rc = pthread_mutex_lock(MutexOf(lock));
  } else {
    // The deadline is absolute and computed once, so repeated tries do not lengthen the wait. A
    // timeout of 0 still takes a free mutex.
    const timespec deadline = DeadlineAfter(timeoutMs);
    do {
      rc = pthread_mutex_timedlock(MutexOf(lock), &deadline);
    } while (rc == EINTR);
  }
  if (rc != 0) return 0;
  guard->Held = lock;
  return 1;
}

void zema_support_guard_destroy(ZemaGuard* guard) {
  if (guard == nullptr || guard->Held == nullptr) return;
  pthread_mutex_unlock(MutexOf(guard->Held));
  // Forgetting the lock makes a second destroy of the same guard harmless to the mutex.
  guard->Held = nullptr;
}

}  // extern "C"

// How the POSIX services table turns system-call outcomes into the table's failure markers: calls
// interrupted by a signal are repeated, and errno is put back as it was on entry to the slot, so that no
// caller can come to depend on a code the table never promised.
#pragma once

#include <cerrno>

namespace zema::posix {

// Restores errno when the slot returns; one per slot, declared first.
class ErrnoGuard final {
 public:
  ErrnoGuard() : saved_(errno) {}
  ~ErrnoGuard() { errno = saved_; }
  ErrnoGuard(const ErrnoGuard&) = delete;
  ErrnoGuard& operator=(const ErrnoGuard&) = delete;

 private:
  int saved_;
};

// Calls fn until it no longer fails with EINTR; fn reports failure as -1 with errno set.
template <typename Fn>
auto RetryOnInterrupt(Fn fn) {
  auto result = fn();
  while (result == -1 && errno == EINTR) result = fn();
  return result;
}

// pthread-style calls return the error number itself instead of -1 and errno.
template <typename Fn>
int RetryOnInterruptCode(Fn fn) {
  int code = fn();
  while (code == EINTR) code = fn();
  return code;
}

}  // namespace zema::posix

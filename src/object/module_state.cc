#include "object/module_state.h"

#include <cstdarg>

#include "object/module_handle.h"
#include "zema/support.h"

namespace zema {

constinit std::atomic<int32_t> LiveObjectCount{0};

namespace {

// The definitions below are set up in this order when the library is loaded and torn down in reverse
// when it is unloaded; keep them in one file and in this order.

// 1. The singleton. Constant-initialised, so it is null before anything runs; its destructor is
// registered first and therefore runs last, after the trace channel and the lock are gone.
struct TrackerSingleton {
  // Stored with release and read with acquire: GetModuleTracker reads it without the lock.
  std::atomic<ModuleTracker*> Tracker{nullptr};
  constexpr TrackerSingleton() = default;
  TrackerSingleton(const TrackerSingleton&) = delete;
  TrackerSingleton& operator=(const TrackerSingleton&) = delete;
  ~TrackerSingleton() {
    if (ModuleTracker* held = Tracker.exchange(nullptr, std::memory_order_acq_rel)) held->Release();
  }
};
constinit TrackerSingleton gTracker;

// 2. The lock that guards the singleton's creation, and nothing else.
struct TrackerLock {
  ZemaLock Lock{};
  TrackerLock() { zema_support_lock_init(&Lock); }
  TrackerLock(const TrackerLock&) = delete;
  TrackerLock& operator=(const TrackerLock&) = delete;
  ~TrackerLock() { zema_support_lock_destroy(&Lock); }
};
TrackerLock gTrackerLock;

// 3. The trace channel.
struct TraceChannel {
  ZemaTraceChannel Channel{};
  TraceChannel() { zema_support_trace_init(&Channel, L"ZEMA"); }
  TraceChannel(const TraceChannel&) = delete;
  TraceChannel& operator=(const TraceChannel&) = delete;
  ~TraceChannel() { zema_support_trace_destroy(&Channel); }
};
TraceChannel gTraceLog;

const ZemaModuleHandle gModuleHandle = QueryModuleHandle();

class ScopedGuard {
 public:
  explicit ScopedGuard(ZemaLock* lock) noexcept { (void)zema_support_guard_init(&Guard, lock, ZEMA_WAIT_FOREVER, 0); }
  ScopedGuard(const ScopedGuard&) = delete;
  ScopedGuard& operator=(const ScopedGuard&) = delete;
  ~ScopedGuard() { zema_support_guard_destroy(&Guard); }

 private:
  ZemaGuard Guard{};
};

}  // namespace

ZemaModuleHandle ModuleHandle() noexcept { return gModuleHandle; }

ModuleTracker* GetModuleTracker() noexcept {
  if (ModuleTracker* tracker = gTracker.Tracker.load(std::memory_order_acquire)) return tracker;
  ScopedGuard hold(&gTrackerLock.Lock);
  ModuleTracker* tracker = gTracker.Tracker.load(std::memory_order_acquire);
  if (tracker == nullptr) {
    // The singleton takes over the reference the support library handed out.
    tracker = static_cast<ModuleTracker*>(zema_support_get_module_tracker());
    gTracker.Tracker.store(tracker, std::memory_order_release);
  }
  return tracker;
}

void TraceLog(const wchar_t* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  zema_support_trace_vprintf(&gTraceLog.Channel, format, args);
  va_end(args);
}

}  // namespace zema

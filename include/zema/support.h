/* The support library (libzema_support): a lock with a scoped guard, the module tracker, and trace
 * channels whose formatted lines go to one process-wide sink. The plug-in links against it; a host uses
 * the two set-up functions at the end to receive trace lines and to supply its own module tracker.
 *
 * Every function has C linkage and the platform's C calling convention. All of them may be called from
 * any thread. */
#ifndef ZEMA_SUPPORT_H
#define ZEMA_SUPPORT_H

#include <stdarg.h>
#include <wchar.h>

#include "zema/abi.h"

#if defined(_WIN32)
#if defined(ZEMA_BUILDING_SUPPORT)
#define ZEMA_SUPPORT_API __declspec(dllexport)
#else
#define ZEMA_SUPPORT_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define ZEMA_SUPPORT_API __attribute__((visibility("default")))
#else
#define ZEMA_SUPPORT_API
#endif

/* Caller-provided storage for a lock; its content is the library's. */
typedef struct ZemaLock {
  uint64_t Storage[8];
} ZemaLock;

/* Caller-provided storage for a scoped guard. */
typedef struct ZemaGuard {
  ZemaLock* Held; /* the lock while it is held, else null */
} ZemaGuard;

/* Caller-provided storage for a trace channel. */
typedef struct ZemaTraceChannel {
  char Module[32]; /* the module name as UTF-8, NUL-terminated, cut at 31 bytes */
} ZemaTraceChannel;

/* A time limit that waits without limit. */
#define ZEMA_WAIT_FOREVER (-1)

ZEMA_BEGIN_C

/* Locks. A lock is not recursive. */
ZEMA_SUPPORT_API void zema_support_lock_init(ZemaLock* lock);
ZEMA_SUPPORT_API void zema_support_lock_destroy(ZemaLock* lock);

/* Takes the lock, waiting at most timeoutMs milliseconds (ZEMA_WAIT_FOREVER: without limit); flags must
 * be 0. Returns 1 with guard->Held = lock when the lock was taken, else 0 with guard->Held = null. */
ZEMA_SUPPORT_API ZemaBool zema_support_guard_init(ZemaGuard* guard, ZemaLock* lock, int32_t timeoutMs,
                                                  uint32_t flags);
/* Gives back the lock if the guard holds it. */
ZEMA_SUPPORT_API void zema_support_guard_destroy(ZemaGuard* guard);

/* The module tracker: a ModuleTracker interface pointer with one reference for the caller, or null.
 * Comes from the host's provider when one is set, else it is the built-in tracker. */
ZEMA_SUPPORT_API void* zema_support_get_module_tracker(void);

/* Registrations the built-in tracker holds for a module handle (registered minus unregistered). */
ZEMA_SUPPORT_API int32_t zema_support_builtin_registrations(ZemaModuleHandle module);

/* Trace channels. module is the channel's wide name, e.g. L"ZEMA". */
ZEMA_SUPPORT_API void zema_support_trace_init(ZemaTraceChannel* channel, const wchar_t* module);
ZEMA_SUPPORT_API void zema_support_trace_destroy(ZemaTraceChannel* channel);
/* Formats a wide printf-style text and hands it to the sink as UTF-8. A line that cannot be formatted
 * (a format error, or no memory for a long line) is dropped. */
ZEMA_SUPPORT_API void zema_support_trace_vprintf(ZemaTraceChannel* channel, const wchar_t* format,
                                                 va_list args);
ZEMA_SUPPORT_API void zema_support_trace_printf(ZemaTraceChannel* channel, const wchar_t* format, ...);

/* Receives every trace line, formatted, as UTF-8, exactly as the format produced it (a final line feed
 * only where the format has one). channel is the channel's module name, e.g. "ZEMA". Lines are
 * delivered one at a time; a sink must not call zema_support_set_trace_sink itself. */
typedef void (*ZemaTraceSink)(void* user, const char* channel, const char* line);
/* NULL: back to the default sink. Once it returns, the previous sink is no longer called. The default
 * sink reads ZEMA_TRACE: "stderr" writes each line to standard error, any other text is a file path to
 * append to; unset, lines go to the debugger output on Windows and are dropped elsewhere. */
ZEMA_SUPPORT_API void zema_support_set_trace_sink(ZemaTraceSink sink, void* user);

/* Supplies the module tracker: returns a ModuleTracker interface pointer holding one reference for the
 * caller, or NULL. Asked each time the plug-in obtains the module tracker. */
typedef void* (*ZemaTrackerProvider)(void* user);
/* NULL: the built-in tracker. Once it returns, the previous provider is no longer called. */
ZEMA_SUPPORT_API void zema_support_set_tracker_provider(ZemaTrackerProvider provider, void* user);

ZEMA_END_C

#endif /* ZEMA_SUPPORT_H */

// Module-wide state of the plug-in: the live-object count, the module handle, the module tracker
// singleton and the trace channel "ZEMA". Set up when the library is loaded and torn down when it is
// unloaded, in this order: the singleton's teardown is registered, the tracker lock is constructed, the
// trace channel is constructed; teardown runs in reverse.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "zema/host_interfaces.h"

namespace zema {

// Objects constructed and not yet destroyed (factories, processors, sessions). Changed only by
// CountedObject's constructor and destructor.
extern constinit std::atomic<int32_t> LiveObjectCount;

// The plug-in's own load address, passed to RegisterModule and UnregisterModule.
[[nodiscard]] ZemaModuleHandle ModuleHandle() noexcept;

// The module's tracker singleton, borrowed (no reference for the caller). Created on first use from the
// support library's tracker under the tracker lock; null when the support library gave none, in which
// case the next call asks again.
[[nodiscard]] ModuleTracker* GetModuleTracker() noexcept;

// printf-style wide text (the platform's vswprintf conventions) to the trace channel "ZEMA".
void TraceLog(const wchar_t* format, ...) noexcept;

}  // namespace zema

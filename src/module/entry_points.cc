// The plug-in's two exported functions. Everything else is reached through interface tables.
#include "object/module_state.h"
#include "module/processor_factory.h"
#include "zema/zema.h"

extern "C" {

ZemaResult ZEMA_CALL GetFactory(const ZemaGuid* id, void** out) { return zema::NewFactory(id, out); }

// A plain read of an aligned 32-bit count; no lock.
int32_t ZEMA_CALL GetObjectCount(void) { return zema::LiveObjectCount.load(std::memory_order_relaxed); }

}  // extern "C"

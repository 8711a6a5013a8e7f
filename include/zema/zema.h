/* The zema SDK: everything a host needs to load the plug-in and drive it.
 *
 * The plug-in exports two functions under these undecorated names; a host usually looks them up with
 * dlsym / GetProcAddress and calls them through the pointer types below.
 *
 * GetFactory (id, out): id must be IID_ScriptProcessor or IID_ObjectBase. On success stores a new
 * ProcessorFactory with one reference in *out and returns ZEMA_RESULT_OK; on failure leaves *out
 * untouched and returns ZEMA_RESULT_INVALID_ARG (null out location or other id) or
 * ZEMA_RESULT_OUT_OF_MEMORY.
 * GetObjectCount (): the number of the plug-in's objects that are alive (factories, processors,
 * sessions); a host may unload the plug-in when it is 0. */
#ifndef ZEMA_ZEMA_H
#define ZEMA_ZEMA_H

#include "zema/abi.h"
#include "zema/categories.h"
#include "zema/host_interfaces.h"
#include "zema/identifiers.h"
#include "zema/object.h"
#include "zema/plugin_interfaces.h"
#include "zema/results.h"
#include "zema/version.h"

ZEMA_BEGIN_C
ZEMA_PLUGIN_API ZemaResult ZEMA_CALL GetFactory(const ZemaGuid* id, void** out);
ZEMA_PLUGIN_API int32_t ZEMA_CALL GetObjectCount(void);
ZEMA_END_C

typedef ZemaResult(ZEMA_CALL* ZemaGetFactoryFn)(const ZemaGuid* id, void** out);
typedef int32_t(ZEMA_CALL* ZemaGetObjectCountFn)(void);

#endif /* ZEMA_ZEMA_H */

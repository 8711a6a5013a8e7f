/* The zema SDK: everything a host needs to load the plug-in and drive it.
 *
 * Language: the headers are C99 and C++17 (or later); C sees structs of function pointers, C++ abstract
 * classes with the same layout (zema/abi.h).
 * Finding it: CMake `find_package(zema 0.2 REQUIRED COMPONENTS sdk support plugin)` (zema::sdk headers,
 * zema::support the support library, zema::plugin the plug-in's location through
 * $<TARGET_FILE:zema::plugin>), or pkg-config `zema` (--cflags --libs for the headers and the support
 * library; `pkg-config --variable=plugin zema` is the plug-in's path). The plug-in is never linked: a host
 * loads it at run time (dlopen / LoadLibrary) and looks up its two exports.
 *
 * The plug-in exports two functions under these undecorated names; a host usually looks them up with
 * dlsym / GetProcAddress and calls them through the pointer types below.
 *
 * GetFactory (id, out): id must be IID_ScriptProcessor (the processor's identifier, which also names the
 * plug-in's object class) or IID_ObjectBase. On success stores a new ProcessorFactory with one reference
 * in *out and returns ZEMA_RESULT_OK; on failure leaves *out untouched and returns
 * ZEMA_RESULT_INVALID_ARG (null out location or any other id, IID_ProcessorFactory included, although the
 * factory answers QueryInterface for that one) or ZEMA_RESULT_OUT_OF_MEMORY.
 * GetObjectCount (): the number of the plug-in's objects that are alive (factories, processors,
 * sessions); a host may unload the plug-in when it is 0.
 *
 * The calls a host makes, in order (zema/plugin_interfaces.h): GetFactory; the factory's CreateInstance
 * (IID_ScriptProcessor); the processor's AttachScanners (its scanner plug-ins, zema/host_interfaces.h)
 * and CreateSession; the session's SetHost (the host's HostContext); Process once per script block, with
 * a ScriptDocument over the document that holds it; at the end Release of every session, DetachScanners,
 * Release of the processor (and of the factory, which may go right after CreateInstance).
 *
 * Threads: the plug-in starts none and may be called from any thread. Both exports, the factory and the
 * processor's CreateSession may be used from several threads at once. A session runs one Process call at
 * a time; different sessions, of one processor or several, may run Process in parallel, each on its own
 * thread. AttachScanners and DetachScanners must not overlap any Process call of that processor's
 * sessions (the scan reads the scanner list without a lock). The host's objects are called back only on
 * the thread that is inside Process (or the one making the call that uses them).
 *
 * Failures: every operation reports through its result, except allocation failure inside Process, which
 * leaves Process as a C++ std::bad_alloc once the call has given back what it held. A C host, or one
 * built with another C++ runtime, should keep memory from running out (on Windows the plug-in uses the
 * shared MinGW runtime, so a host built with the same toolchain can catch it). */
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

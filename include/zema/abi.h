/* Binary conventions shared by every SDK header.
 *
 * An interface pointer points to an object whose first word points to its table of operations; every
 * operation takes the interface pointer first. C sees each table as a struct of function pointers
 * (ZemaXxxVtbl) behind the object's first word; C++ sees the same table as an abstract class in
 * namespace zema whose virtual functions are declared in slot order. Both views describe one layout.
 *
 * Booleans are one byte (1 true, 0 false); counts, offsets and lengths are int32_t unless an operation
 * says otherwise. */
#ifndef ZEMA_ABI_H
#define ZEMA_ABI_H

#include <stdint.h>

/* Calling convention of every interface operation and of the plug-in's two exported functions:
 * __stdcall on 32-bit Windows, the platform default elsewhere. */
#if defined(_WIN32) && !defined(_WIN64)
#define ZEMA_CALL __stdcall
#else
#define ZEMA_CALL
#endif

#ifdef __cplusplus
#define ZEMA_EXTERN_C extern "C"
#define ZEMA_BEGIN_C extern "C" {
#define ZEMA_END_C }
#define ZEMA_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define ZEMA_EXTERN_C
#define ZEMA_BEGIN_C
#define ZEMA_END_C
#define ZEMA_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Small helpers that are constexpr in C++ and static inline in C. */
#ifdef __cplusplus
#define ZEMA_INLINE constexpr inline
#else
#define ZEMA_INLINE static inline
#endif

/* The plug-in's exported functions. Building the plug-in defines ZEMA_BUILDING_PLUGIN. */
#if defined(_WIN32)
#if defined(ZEMA_BUILDING_PLUGIN)
/* The module definition file exports the two under their undecorated names; dllexport would add the
 * decorated __stdcall names (GetFactory@8) as further exports. */
#define ZEMA_PLUGIN_API
#else
#define ZEMA_PLUGIN_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define ZEMA_PLUGIN_API __attribute__((visibility("default")))
#else
#define ZEMA_PLUGIN_API
#endif

typedef uint8_t ZemaBool; /* 1 true, 0 false */

/* The handle of a loaded module (its load address), as given to RegisterModule / UnregisterModule. */
typedef void* ZemaModuleHandle;

/* Number of pointer-sized entries a table of N slots occupies. */
#define ZEMA_TABLE_SIZE(slots) ((slots) * sizeof(void*))

#endif /* ZEMA_ABI_H */

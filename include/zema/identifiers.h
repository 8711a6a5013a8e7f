/* Interface identifiers: 16 bytes in GUID memory layout (a 32-bit little-endian field, two 16-bit
 * little-endian fields, then eight bytes in order). Identifiers are compared byte for byte over all 16
 * bytes and in no other way. */
#ifndef ZEMA_IDENTIFIERS_H
#define ZEMA_IDENTIFIERS_H

#include "zema/abi.h"

typedef struct ZemaGuid {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} ZemaGuid;

ZEMA_STATIC_ASSERT(sizeof(ZemaGuid) == 16, "an identifier is 16 bytes without padding");

/* {00000000-0000-0000-0000-000000000000}: answered by every object of the plug-in. */
#define ZEMA_IID_OBJECT_BASE_INIT {0x00000000u, 0x0000u, 0x0000u, {0, 0, 0, 0, 0, 0, 0, 0}}
/* {00000001-0000-0000-0000-000000000000}: the factory. */
#define ZEMA_IID_FACTORY_BASE_INIT {0x00000001u, 0x0000u, 0x0000u, {0, 0, 0, 0, 0, 0, 0, 0}}
/* {AE9A53F3-AF14-4C9D-A26E-77B5D287A9CF}: the factory. */
#define ZEMA_IID_PROCESSOR_FACTORY_INIT \
  {0xAE9A53F3u, 0xAF14u, 0x4C9Du, {0xA2, 0x6E, 0x77, 0xB5, 0xD2, 0x87, 0xA9, 0xCF}}
/* {3F5C9B0B-E083-4652-A021-B4927C03C311}: the processor; also the object identifier of GetFactory. */
#define ZEMA_IID_SCRIPT_PROCESSOR_INIT \
  {0x3F5C9B0Bu, 0xE083u, 0x4652u, {0xA0, 0x21, 0xB4, 0x92, 0x7C, 0x03, 0xC3, 0x11}}
/* {55002381-0857-4A63-BA2C-733336E56469}: the session. */
#define ZEMA_IID_SCRIPT_SESSION_INIT \
  {0x55002381u, 0x0857u, 0x4A63u, {0xBA, 0x2C, 0x73, 0x33, 0x36, 0xE5, 0x64, 0x69}}
/* {F9241325-9276-46DB-AAE0-56B010CEEFCF}: scanner plug-ins supplied by the host. */
#define ZEMA_IID_SCRIPT_SCANNER_INIT \
  {0xF9241325u, 0x9276u, 0x46DBu, {0xAA, 0xE0, 0x56, 0xB0, 0x10, 0xCE, 0xEF, 0xCF}}

#ifdef __cplusplus
namespace zema {
using Guid = ::ZemaGuid;
inline constexpr Guid IID_ObjectBase = ZEMA_IID_OBJECT_BASE_INIT;
inline constexpr Guid IID_FactoryBase = ZEMA_IID_FACTORY_BASE_INIT;
inline constexpr Guid IID_ProcessorFactory = ZEMA_IID_PROCESSOR_FACTORY_INIT;
inline constexpr Guid IID_ScriptProcessor = ZEMA_IID_SCRIPT_PROCESSOR_INIT;
inline constexpr Guid IID_ScriptSession = ZEMA_IID_SCRIPT_SESSION_INIT;
inline constexpr Guid IID_ScriptScanner = ZEMA_IID_SCRIPT_SCANNER_INIT;
}  // namespace zema
#else
static const ZemaGuid IID_ObjectBase = ZEMA_IID_OBJECT_BASE_INIT;
static const ZemaGuid IID_FactoryBase = ZEMA_IID_FACTORY_BASE_INIT;
static const ZemaGuid IID_ProcessorFactory = ZEMA_IID_PROCESSOR_FACTORY_INIT;
static const ZemaGuid IID_ScriptProcessor = ZEMA_IID_SCRIPT_PROCESSOR_INIT;
static const ZemaGuid IID_ScriptSession = ZEMA_IID_SCRIPT_SESSION_INIT;
static const ZemaGuid IID_ScriptScanner = ZEMA_IID_SCRIPT_SCANNER_INIT;
#endif

#endif /* ZEMA_IDENTIFIERS_H */

/* The interfaces the plug-in offers: ProcessorFactory (from GetFactory), ScriptProcessor (from the
 * factory) and ScriptSession (from the processor). Calling order expected of a host: GetFactory,
 * CreateInstance, AttachScanners, CreateSession, SetHost, Process for each script block, then Release of
 * everything it holds (DetachScanners before the processor's last Release). Which objects may be used
 * from several threads: see zema/zema.h. */
#ifndef ZEMA_PLUGIN_INTERFACES_H
#define ZEMA_PLUGIN_INTERFACES_H

#include <stddef.h>

#include "zema/abi.h"
#include "zema/host_interfaces.h"
#include "zema/object.h"

/* Blocks of this many bytes or more are not scanned. */
#define ZEMA_SCRIPT_SIZE_LIMIT 20480
/* Process flag asking for the block's content to be scanned; no other bit is examined. */
#define ZEMA_PROCESS_FLAG_SCAN 2u

typedef struct ZemaProcessorFactory ZemaProcessorFactory;
typedef struct ZemaScriptProcessor ZemaScriptProcessor;
typedef struct ZemaScriptSession ZemaScriptSession;

typedef struct ZemaProcessorFactoryVtbl {
  ZemaResult(ZEMA_CALL* QueryInterface)(ZemaProcessorFactory* self, const ZemaGuid* id, void** out);
  int32_t(ZEMA_CALL* AddRef)(ZemaProcessorFactory* self);
  int32_t(ZEMA_CALL* Release)(ZemaProcessorFactory* self);
  /* 3: a new processor, its interface id in *out with one reference (null on failure). The processor
   * answers IID_ScriptProcessor and IID_ObjectBase; any other id gives ZEMA_RESULT_NO_INTERFACE and
   * leaves no object behind. ZEMA_RESULT_INVALID_ARG for a null out location. */
  ZemaResult(ZEMA_CALL* CreateInstance)(ZemaProcessorFactory* self, const ZemaGuid* id, void** out);
  /* 4: as CreateInstance; a non-null tracker is kept by the processor (not registered). Hosts normally
   * use CreateInstance: the plug-in then finds the module tracker through the support library. */
  ZemaResult(ZEMA_CALL* CreateInstanceWithTracker)(ZemaProcessorFactory* self, const ZemaGuid* id,
                                                   void** out, ZemaModuleTracker* tracker);
} ZemaProcessorFactoryVtbl;
struct ZemaProcessorFactory {
  const ZemaProcessorFactoryVtbl* Vtbl;
};
#define ZEMA_PROCESSOR_FACTORY_SLOTS 5

typedef struct ZemaScriptProcessorVtbl {
  ZemaResult(ZEMA_CALL* QueryInterface)(ZemaScriptProcessor* self, const ZemaGuid* id, void** out);
  int32_t(ZEMA_CALL* AddRef)(ZemaScriptProcessor* self);
  int32_t(ZEMA_CALL* Release)(ZemaScriptProcessor* self);
  /* 3: attaches the host's scanner plug-ins, each queried for IID_ScriptScanner (one reference kept,
   * OnAttach called); objects not answering it are skipped; always 1. Only the first call while no
   * attach is outstanding attaches; later calls are only counted. Not while a session of this processor
   * is inside Process. */
  ZemaBool(ZEMA_CALL* AttachScanners)(ZemaScriptProcessor* self, ZemaObject* const* objects, int32_t count);
  /* 4: the call matching the first AttachScanners detaches (OnDetach) and releases, last attached
   * first. Not while a session of this processor is inside Process. */
  void(ZEMA_CALL* DetachScanners)(ZemaScriptProcessor* self);
  /* 5: a new session holding one reference to this processor; one reference for the caller. */
  ZemaResult(ZEMA_CALL* CreateSession)(ZemaScriptProcessor* self, ZemaScriptSession** out);
  /* 6: 0 "application/x-javascript", 1 "text/javascript"; 0 and *out untouched for other indices. */
  ZemaBool(ZEMA_CALL* GetMimeType)(ZemaScriptProcessor* self, int32_t index, const char** out);
  /* 7: exact, case-sensitive comparison with the MIME types: a host lower-cases a document's type and
   * removes its parameters before asking. */
  ZemaBool(ZEMA_CALL* IsMimeTypeSupported)(ZemaScriptProcessor* self, const char* mimeType);
  ZemaModuleTracker*(ZEMA_CALL* GetTracker)(ZemaScriptProcessor* self); /* 8: borrowed */
  void(ZEMA_CALL* SetTracker)(ZemaScriptProcessor* self, ZemaModuleTracker* tracker);            /* 9 */
  void(ZEMA_CALL* SetTrackerAndRegister)(ZemaScriptProcessor* self, ZemaModuleTracker* tracker); /* 10 */
} ZemaScriptProcessorVtbl;
struct ZemaScriptProcessor {
  const ZemaScriptProcessorVtbl* Vtbl;
};
#define ZEMA_SCRIPT_PROCESSOR_SLOTS 11

typedef struct ZemaScriptSessionVtbl {
  ZemaResult(ZEMA_CALL* QueryInterface)(ZemaScriptSession* self, const ZemaGuid* id, void** out);
  int32_t(ZEMA_CALL* AddRef)(ZemaScriptSession* self);
  int32_t(ZEMA_CALL* Release)(ZemaScriptSession* self);
  /* 3: binds the host's HostContext (one reference held until the session goes or another host is
   * bound); returns the result of the host's AddRef. */
  int32_t(ZEMA_CALL* SetHost)(ZemaScriptSession* self, ZemaHostContext* host);
  ZemaBool(ZEMA_CALL* IsReady)(ZemaScriptSession* self); /* 4: always 1 */
  /* 5: processes one script block: the bytes [start, start + length) of the document's buffer. In
   * order: the document's SetPosition (start + length); the policy (the host's IsCategoryBlocked with
   * ZEMA_CATEGORY_SCRIPT, corrected by the first exemption record): a removed block is reported and
   * blanked; a block of ZEMA_SCRIPT_SIZE_LIMIT bytes or more, or flags without ZEMA_PROCESS_FLAG_SCAN
   * (then SetPosition (start) once more), is left unchanged; otherwise the block is narrowed if it is
   * UTF-16, tokenised, its literals handed to the attached scanners, and the first detection is reported
   * and the block blanked. A blank is one byte 0x20, or 0x20 0x00 / 0x00 0x20 in a UTF-16 block's byte
   * order, written with the document's ReplaceRange. Returns 1, also when nothing was found or the
   * document refused the replacement; 0 when no host is bound, and when the block could not be read
   * whole (the plug-in ran out of memory or its temporary files failed) and nothing was found in what
   * was read: the block is left unchanged and must not be taken as clean. */
  ZemaBool(ZEMA_CALL* Process)(ZemaScriptSession* self, ZemaScriptDocument* document, int32_t start,
                               int32_t length, uint32_t flags);
  ZemaModuleTracker*(ZEMA_CALL* GetTracker)(ZemaScriptSession* self); /* 6: borrowed */
  void(ZEMA_CALL* SetTracker)(ZemaScriptSession* self, ZemaModuleTracker* tracker);            /* 7 */
  void(ZEMA_CALL* SetTrackerAndRegister)(ZemaScriptSession* self, ZemaModuleTracker* tracker); /* 8 */
} ZemaScriptSessionVtbl;
struct ZemaScriptSession {
  const ZemaScriptSessionVtbl* Vtbl;
};
#define ZEMA_SCRIPT_SESSION_SLOTS 9

ZEMA_STATIC_ASSERT(sizeof(ZemaProcessorFactoryVtbl) == ZEMA_TABLE_SIZE(ZEMA_PROCESSOR_FACTORY_SLOTS),
                   "ProcessorFactory: 5 slots");
ZEMA_STATIC_ASSERT(sizeof(ZemaScriptProcessorVtbl) == ZEMA_TABLE_SIZE(ZEMA_SCRIPT_PROCESSOR_SLOTS),
                   "ScriptProcessor: 11 slots");
ZEMA_STATIC_ASSERT(offsetof(ZemaScriptProcessorVtbl, CreateSession) == 5 * sizeof(void*),
                   "ScriptProcessor: CreateSession is slot 5");
ZEMA_STATIC_ASSERT(sizeof(ZemaScriptSessionVtbl) == ZEMA_TABLE_SIZE(ZEMA_SCRIPT_SESSION_SLOTS),
                   "ScriptSession: 9 slots");
ZEMA_STATIC_ASSERT(offsetof(ZemaScriptSessionVtbl, Process) == 5 * sizeof(void*),
                   "ScriptSession: Process is slot 5");

#ifdef __cplusplus
namespace zema {

inline constexpr int32_t SCRIPT_SIZE_LIMIT = ZEMA_SCRIPT_SIZE_LIMIT;
inline constexpr uint32_t PROCESS_FLAG_SCAN = ZEMA_PROCESS_FLAG_SCAN;

class ScriptSession;

class ProcessorFactory : public ObjectBase {
 public:
  virtual Result ZEMA_CALL CreateInstance(const Guid* id, void** out) = 0;  // 3
  virtual Result ZEMA_CALL CreateInstanceWithTracker(const Guid* id, void** out,  // 4
                                                     ModuleTracker* tracker) = 0;

 protected:
  ~ProcessorFactory() = default;
};

class ScriptProcessor : public ObjectBase {
 public:
  virtual uint8_t ZEMA_CALL AttachScanners(ObjectBase* const* objects, int32_t count) = 0;  // 3
  virtual void ZEMA_CALL DetachScanners() = 0;                                            // 4
  virtual Result ZEMA_CALL CreateSession(ScriptSession** out) = 0;                        // 5
  virtual uint8_t ZEMA_CALL GetMimeType(int32_t index, const char** out) = 0;            // 6
  virtual uint8_t ZEMA_CALL IsMimeTypeSupported(const char* mimeType) = 0;               // 7
  virtual ModuleTracker* ZEMA_CALL GetTracker() = 0;                                      // 8
  virtual void ZEMA_CALL SetTracker(ModuleTracker* tracker) = 0;                          // 9
  virtual void ZEMA_CALL SetTrackerAndRegister(ModuleTracker* tracker) = 0;               // 10

 protected:
  ~ScriptProcessor() = default;
};

class ScriptSession : public ObjectBase {
 public:
  virtual int32_t ZEMA_CALL SetHost(HostContext* host) = 0;  // 3
  virtual uint8_t ZEMA_CALL IsReady() = 0;                   // 4
  virtual uint8_t ZEMA_CALL Process(ScriptDocument* document, int32_t start,  // 5
                                    int32_t length, uint32_t flags) = 0;
  virtual ModuleTracker* ZEMA_CALL GetTracker() = 0;                      // 6
  virtual void ZEMA_CALL SetTracker(ModuleTracker* tracker) = 0;          // 7
  virtual void ZEMA_CALL SetTrackerAndRegister(ModuleTracker* tracker) = 0;  // 8

 protected:
  ~ScriptSession() = default;
};

}  // namespace zema
#endif

#endif /* ZEMA_PLUGIN_INTERFACES_H */

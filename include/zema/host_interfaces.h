/* The interfaces the plug-in expects of objects that the host (or the support library) supplies:
 * HostContext, ScriptDocument, ScannerPlugin, ScanContext and ModuleTracker.
 *
 * Slots the plug-in never calls are kept as reserved entries so that every named slot keeps its number.
 * A C implementation may leave a reserved entry null; the C++ classes give reserved slots a body that
 * returns 0, so a C++ implementation overrides only the named operations. */
#ifndef ZEMA_HOST_INTERFACES_H
#define ZEMA_HOST_INTERFACES_H

#include <stddef.h>

#include "zema/abi.h"
#include "zema/categories.h"
#include "zema/object.h"

/* ScanLiteral's answer that asks for no further literals; every other value means go on. */
#define ZEMA_SCAN_STOP 2

typedef struct ZemaHostContext ZemaHostContext;
typedef struct ZemaScriptDocument ZemaScriptDocument;
typedef struct ZemaScannerPlugin ZemaScannerPlugin;
typedef struct ZemaScanContext ZemaScanContext;
typedef struct ZemaModuleTracker ZemaModuleTracker;

/* HostContext: the host's policy and report sink, bound to a session with SetHost. Called only on the
 * thread inside that session's Process. */
typedef struct ZemaHostContextVtbl {
  ZemaResult(ZEMA_CALL* QueryInterface)(ZemaHostContext* self, const ZemaGuid* id, void** out); /* 0 */
  int32_t(ZEMA_CALL* AddRef)(ZemaHostContext* self);                                            /* 1 */
  int32_t(ZEMA_CALL* Release)(ZemaHostContext* self);                                           /* 2 */
  void* Reserved3;
  void* Reserved4;
  /* 5: 1 when content of the category is to be removed. Asked once at the start of every Process, with
   * ZEMA_CATEGORY_SCRIPT (100) only: 1 removes every script block, unless an exemption says otherwise. */
  ZemaBool(ZEMA_CALL* IsCategoryBlocked)(ZemaHostContext* self, int32_t category);
  /* 6: never null; valid during the call that asked; the plug-in takes no ownership. Asked right after
   * IsCategoryBlocked answered 1. Only the first record is read, and only its CategoryMask: when it holds
   * the bit of the category (ZemaCategoryBit: 0x1 for 100), the policy's removal is waived and the block
   * is scanned as usual. Exemptions play no part in what the scanners find. */
  const ZemaExemptionList*(ZEMA_CALL* GetExemptions)(ZemaHostContext* self);
  /* 7: one call per removed or blanked block, before the blank is written. kind is always 1. A policy
   * removal reports category 100 with the label "(Script)" and an empty name; a detection reports the
   * category and name that the scanner's context gave, with the category's default label
   * (ZemaDefaultCategoryLabel; empty for a code without one). label and name are NUL-terminated and
   * valid only during the call; the result is not examined. */
  ZemaResult(ZEMA_CALL* ReportDetection)(ZemaHostContext* self, int32_t kind, int32_t category,
                                         const char* label, const char* name);
} ZemaHostContextVtbl;
struct ZemaHostContext {
  const ZemaHostContextVtbl* Vtbl;
};
#define ZEMA_HOST_CONTEXT_SLOTS 8

/* ScriptDocument: the document holding a script block, used only during one Process call, on the thread
 * making it; the plug-in keeps no reference after Process returns. */
typedef struct ZemaScriptDocumentVtbl {
  ZemaResult(ZEMA_CALL* QueryInterface)(ZemaScriptDocument* self, const ZemaGuid* id, void** out);
  int32_t(ZEMA_CALL* AddRef)(ZemaScriptDocument* self);
  int32_t(ZEMA_CALL* Release)(ZemaScriptDocument* self);
  /* 3: the first byte of the document's bytes, readable and unchanged (but by ReplaceRange) during the
   * call; the block Process was given must lie inside them. */
  const uint8_t*(ZEMA_CALL* GetBuffer)(ZemaScriptDocument* self);
  void* Reserved4;
  void* Reserved5;
  /* 6: a hint the plug-in gives and relies on no effect of: called with start + length on entry to every
   * Process, and again with start when the block is left unscanned because the scan flag is absent. A
   * host may simply return ZEMA_RESULT_OK. The result is not examined. */
  ZemaResult(ZEMA_CALL* SetPosition)(ZemaScriptDocument* self, int32_t offset);
  void* Reserved7;
  void* Reserved8;
  /* 9: replaces count bytes at start with newCount bytes from bytes: the plug-in calls it once per
   * removed or blanked block, with the block's start and length and a blank of 1 byte (0x20) or 2 bytes
   * (0x20 0x00 or 0x00 0x20, a UTF-16 block's blank). The result is not examined. */
  ZemaResult(ZEMA_CALL* ReplaceRange)(ZemaScriptDocument* self, int32_t start, int32_t count,
                                      const uint8_t* bytes, int32_t newCount);
} ZemaScriptDocumentVtbl;
struct ZemaScriptDocument {
  const ZemaScriptDocumentVtbl* Vtbl;
};
#define ZEMA_SCRIPT_DOCUMENT_SLOTS 10

/* ScannerPlugin: a host scanner attached to a processor; answers IID_ScriptScanner. The processor keeps
 * one reference from AttachScanners to DetachScanners. CreateScanContext is called from whichever thread
 * runs Process, from several at once when sessions run in parallel. */
typedef struct ZemaScannerPluginVtbl {
  ZemaResult(ZEMA_CALL* QueryInterface)(ZemaScannerPlugin* self, const ZemaGuid* id, void** out);
  int32_t(ZEMA_CALL* AddRef)(ZemaScannerPlugin* self);
  int32_t(ZEMA_CALL* Release)(ZemaScannerPlugin* self);
  ZemaResult(ZEMA_CALL* OnAttach)(ZemaScannerPlugin* self); /* 3: once, when attached; result not examined */
  ZemaResult(ZEMA_CALL* OnDetach)(ZemaScannerPlugin* self); /* 4: once, at DetachScanners, before the processor lets it go */
  /* 5: on success a new context with one reference for the caller in *out; one per script block that
   * reaches scanning. A plug-in that fails takes no part in that block. */
  ZemaResult(ZEMA_CALL* CreateScanContext)(ZemaScannerPlugin* self, ZemaScanContext** out);
} ZemaScannerPluginVtbl;
struct ZemaScannerPlugin {
  const ZemaScannerPluginVtbl* Vtbl;
};
#define ZEMA_SCANNER_PLUGIN_SLOTS 6

/* ScanContext: one scanner's view of one script block, used on one thread and released (once) before the
 * Process call that made it returns. The calls, in order: BeginScan once; ScanLiteral for each literal;
 * GetDetection at most once (the contexts are asked in attach order, and the first that answers 1 is
 * reported; the later ones are not asked); Release.
 *
 * The literals a context receives: every non-empty string and regular-expression literal of the block,
 * in source order, as raw source bytes: a string without its quotes, a regular expression with its
 * slashes and flags ("/ab+c/gi"), the text of a template literal between its delimiters, chunk by chunk
 * around ${...}; escapes are never decoded ("\x41" is four bytes). A UTF-16 block is narrowed first:
 * each character up to U+00FF becomes its one byte, every other character is dropped. */
typedef struct ZemaScanContextVtbl {
  ZemaResult(ZEMA_CALL* QueryInterface)(ZemaScanContext* self, const ZemaGuid* id, void** out);
  int32_t(ZEMA_CALL* AddRef)(ZemaScanContext* self);
  int32_t(ZEMA_CALL* Release)(ZemaScanContext* self);
  /* 3: once, before any literal. host is the session's bound HostContext, borrowed for the context's
   * life; parameter is always 1. The result is not examined. */
  ZemaResult(ZEMA_CALL* BeginScan)(ZemaScanContext* self, ZemaHostContext* host, int32_t parameter);
  /* 4: bytes are exactly count bytes (count > 0), not NUL-terminated, valid during the call only.
   * ZEMA_SCAN_STOP ends the walk for the whole block: the other contexts still receive this literal,
   * then no context gets another. Whether anything is reported is decided by GetDetection alone. */
  int32_t(ZEMA_CALL* ScanLiteral)(ZemaScanContext* self, const uint8_t* bytes, int32_t count);
  /* 5: when 1, *category and *name are set; *name stays valid until the context is released. Asked
   * also when the block had no literal. */
  ZemaBool(ZEMA_CALL* GetDetection)(ZemaScanContext* self, int32_t* category, const char** name);
} ZemaScanContextVtbl;
struct ZemaScanContext {
  const ZemaScanContextVtbl* Vtbl;
};
#define ZEMA_SCAN_CONTEXT_SLOTS 6

/* ModuleTracker: keeps loaded modules alive while objects of theirs are registered. The support library
 * supplies a built-in one; a host may supply its own with zema_support_set_tracker_provider. */
typedef struct ZemaModuleTrackerVtbl {
  ZemaResult(ZEMA_CALL* QueryInterface)(ZemaModuleTracker* self, const ZemaGuid* id, void** out);
  int32_t(ZEMA_CALL* AddRef)(ZemaModuleTracker* self);
  int32_t(ZEMA_CALL* Release)(ZemaModuleTracker* self);
  void* Reserved3;
  void* Reserved4;
  void* Reserved5;
  void* Reserved6;
  void* Reserved7;
  void* Reserved8;
  ZemaResult(ZEMA_CALL* UnregisterModule)(ZemaModuleTracker* self, ZemaModuleHandle module); /* 9 */
  ZemaResult(ZEMA_CALL* RegisterModule)(ZemaModuleTracker* self, ZemaModuleHandle module);   /* 10 */
} ZemaModuleTrackerVtbl;
struct ZemaModuleTracker {
  const ZemaModuleTrackerVtbl* Vtbl;
};
#define ZEMA_MODULE_TRACKER_SLOTS 11

ZEMA_STATIC_ASSERT(sizeof(ZemaHostContextVtbl) == ZEMA_TABLE_SIZE(ZEMA_HOST_CONTEXT_SLOTS),
                   "HostContext: 8 slots");
ZEMA_STATIC_ASSERT(offsetof(ZemaHostContextVtbl, GetExemptions) == 6 * sizeof(void*),
                   "HostContext: GetExemptions is slot 6");
ZEMA_STATIC_ASSERT(sizeof(ZemaScriptDocumentVtbl) == ZEMA_TABLE_SIZE(ZEMA_SCRIPT_DOCUMENT_SLOTS),
                   "ScriptDocument: 10 slots");
ZEMA_STATIC_ASSERT(offsetof(ZemaScriptDocumentVtbl, SetPosition) == 6 * sizeof(void*),
                   "ScriptDocument: SetPosition is slot 6");
ZEMA_STATIC_ASSERT(sizeof(ZemaScannerPluginVtbl) == ZEMA_TABLE_SIZE(ZEMA_SCANNER_PLUGIN_SLOTS),
                   "ScannerPlugin: 6 slots");
ZEMA_STATIC_ASSERT(sizeof(ZemaScanContextVtbl) == ZEMA_TABLE_SIZE(ZEMA_SCAN_CONTEXT_SLOTS),
                   "ScanContext: 6 slots");
ZEMA_STATIC_ASSERT(sizeof(ZemaModuleTrackerVtbl) == ZEMA_TABLE_SIZE(ZEMA_MODULE_TRACKER_SLOTS),
                   "ModuleTracker: 11 slots");
ZEMA_STATIC_ASSERT(offsetof(ZemaModuleTrackerVtbl, UnregisterModule) == 9 * sizeof(void*),
                   "ModuleTracker: UnregisterModule is slot 9");

#ifdef __cplusplus
namespace zema {

inline constexpr int32_t SCAN_STOP = ZEMA_SCAN_STOP;

class ScanContext;

class HostContext : public ObjectBase {
 public:
  virtual uintptr_t ZEMA_CALL ReservedSlot3() { return 0; }
  virtual uintptr_t ZEMA_CALL ReservedSlot4() { return 0; }
  virtual uint8_t ZEMA_CALL IsCategoryBlocked(int32_t category) = 0;       // 5
  virtual const ExemptionList* ZEMA_CALL GetExemptions() = 0;              // 6
  virtual Result ZEMA_CALL ReportDetection(int32_t kind, int32_t category,  // 7
                                           const char* label, const char* name) = 0;

 protected:
  ~HostContext() = default;
};

class ScriptDocument : public ObjectBase {
 public:
  virtual const uint8_t* ZEMA_CALL GetBuffer() = 0;  // 3
  virtual uintptr_t ZEMA_CALL ReservedSlot4() { return 0; }
  virtual uintptr_t ZEMA_CALL ReservedSlot5() { return 0; }
  virtual Result ZEMA_CALL SetPosition(int32_t offset) = 0;  // 6
  virtual uintptr_t ZEMA_CALL ReservedSlot7() { return 0; }
  virtual uintptr_t ZEMA_CALL ReservedSlot8() { return 0; }
  virtual Result ZEMA_CALL ReplaceRange(int32_t start, int32_t count,  // 9
                                        const uint8_t* bytes, int32_t newCount) = 0;

 protected:
  ~ScriptDocument() = default;
};

class ScannerPlugin : public ObjectBase {
 public:
  virtual Result ZEMA_CALL OnAttach() = 0;                             // 3
  virtual Result ZEMA_CALL OnDetach() = 0;                             // 4
  virtual Result ZEMA_CALL CreateScanContext(ScanContext** out) = 0;  // 5

 protected:
  ~ScannerPlugin() = default;
};

class ScanContext : public ObjectBase {
 public:
  virtual Result ZEMA_CALL BeginScan(HostContext* host, int32_t parameter) = 0;    // 3
  virtual int32_t ZEMA_CALL ScanLiteral(const uint8_t* bytes, int32_t count) = 0;  // 4
  virtual uint8_t ZEMA_CALL GetDetection(int32_t* category, const char** name) = 0;  // 5

 protected:
  ~ScanContext() = default;
};

class ModuleTracker : public ObjectBase {
 public:
  virtual uintptr_t ZEMA_CALL ReservedSlot3() { return 0; }
  virtual uintptr_t ZEMA_CALL ReservedSlot4() { return 0; }
  virtual uintptr_t ZEMA_CALL ReservedSlot5() { return 0; }
  virtual uintptr_t ZEMA_CALL ReservedSlot6() { return 0; }
  virtual uintptr_t ZEMA_CALL ReservedSlot7() { return 0; }
  virtual uintptr_t ZEMA_CALL ReservedSlot8() { return 0; }
  virtual Result ZEMA_CALL UnregisterModule(ZemaModuleHandle module) = 0;  // 9
  virtual Result ZEMA_CALL RegisterModule(ZemaModuleHandle module) = 0;    // 10

 protected:
  ~ModuleTracker() = default;
};

}  // namespace zema
#endif

#endif /* ZEMA_HOST_INTERFACES_H */

/* A host written in C: it calls the plug-in's objects by slot number through the first word of each
 * object, and hands the plug-in a HostContext built from the C table, so the C and C++ views of every
 * table must agree. Returns 0, or the number of the first step that went wrong. */
#include <string.h>

#include "zema/zema.h"

typedef struct CHost {
  ZemaHostContext Base; /* first: the plug-in's pointer is the host's */
  int32_t Refs;
} CHost;

static int32_t ZEMA_CALL HostAddRef(ZemaHostContext* self) { return ++((CHost*)self)->Refs; }
static int32_t ZEMA_CALL HostRelease(ZemaHostContext* self) { return --((CHost*)self)->Refs; }

/* Slot N of an object, as a host without the SDK's structs would reach it: the object's first word points
 * to an array of function pointers. */
typedef void (*AnySlot)(void);
#define SLOT(object, n) ((*(AnySlot**)(object))[n])

int zema_c_binding_drive(void) {
  static const ZemaHostContextVtbl hostTable = {NULL, HostAddRef, HostRelease, NULL, NULL, NULL, NULL, NULL};
  CHost host = {{&hostTable}, 1};
  void* factory = NULL;
  void* processor = NULL;
  ZemaScriptSession* session = NULL;
  const char* type = NULL;
  const int32_t before = GetObjectCount();

  if (GetFactory(&IID_ObjectBase, &factory) != ZEMA_RESULT_OK) return 1;
  /* Factory slot 3: CreateInstance. */
  if (((ZemaResult(ZEMA_CALL*)(void*, const ZemaGuid*, void**))SLOT(factory, 3))(factory, &IID_ScriptProcessor,
                                                                                 &processor) != ZEMA_RESULT_OK)
    return 2;
  /* Factory slot 2: Release. */
  if (((int32_t(ZEMA_CALL*)(void*))SLOT(factory, 2))(factory) != 0) return 3;
  /* Processor slot 6: GetMimeType; slot 7: IsMimeTypeSupported. */
  if (((ZemaBool(ZEMA_CALL*)(void*, int32_t, const char**))SLOT(processor, 6))(processor, 1, &type) != 1) return 4;
  if (strcmp(type, "text/javascript") != 0) return 5;
  if (((ZemaBool(ZEMA_CALL*)(void*, const char*))SLOT(processor, 7))(processor, "application/x-javascript") != 1)
    return 6;
  /* The same through the SDK's C struct: slot 5, CreateSession. */
  {
    ZemaScriptProcessor* typed = (ZemaScriptProcessor*)processor;
    if (typed->Vtbl->CreateSession(typed, &session) != ZEMA_RESULT_OK) return 7;
    if (typed->Vtbl->Release(typed) != 1) return 8; /* the session holds the processor */
  }
  /* Session slots 3 (SetHost), 4 (IsReady), 5 (Process). */
  if (session->Vtbl->Process(session, NULL, 0, 0, ZEMA_PROCESS_FLAG_SCAN) != 0) return 9;
  if (session->Vtbl->SetHost(session, &host.Base) != 2) return 10;
  if (((ZemaBool(ZEMA_CALL*)(void*))SLOT(session, 4))(session) != 1) return 11;
  if (session->Vtbl->Release(session) != 0) return 12;
  if (host.Refs != 1) return 13;
  if (GetObjectCount() != before) return 14;
  return 0;
}

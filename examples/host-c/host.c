/* A complete zema host in C: loads the plug-in named on the command line, binds a policy that removes
 * every script, processes one script block of a small page and prints the page afterwards.
 *
 *   host PLUGIN            e.g. host /usr/lib/libzema.so   (pkg-config --variable=plugin zema)
 *
 * The host owns two objects the plug-in calls back: a HostContext (the policy and the report sink) and a
 * ScriptDocument (the page's bytes). Both live on the stack here, so their reference counts are only
 * kept for the plug-in's sake; the host checks at the end that every reference was given back. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "zema/zema.h"

/* ---- the HostContext: remove scripts, no exemptions, print every report ---- */
typedef struct Host {
  ZemaHostContext Base; /* first: the plug-in sees a pointer to it */
  int32_t Refs;
  ZemaExemptionList Exemptions;
} Host;

static ZemaResult ZEMA_CALL HostQueryInterface(ZemaHostContext* self, const ZemaGuid* id, void** out) {
  (void)id; /* the plug-in asks for nothing; answer every identifier with the one interface */
  *out = self;
  ((Host*)self)->Refs++;
  return ZEMA_RESULT_OK;
}
static int32_t ZEMA_CALL HostAddRef(ZemaHostContext* self) { return ++((Host*)self)->Refs; }
static int32_t ZEMA_CALL HostRelease(ZemaHostContext* self) { return --((Host*)self)->Refs; }
static ZemaBool ZEMA_CALL HostIsCategoryBlocked(ZemaHostContext* self, int32_t category) {
  (void)self;
  return category == ZEMA_CATEGORY_SCRIPT; /* remove every script block */
}
static const ZemaExemptionList* ZEMA_CALL HostGetExemptions(ZemaHostContext* self) {
  return &((Host*)self)->Exemptions; /* empty: First == End */
}
static ZemaResult ZEMA_CALL HostReportDetection(ZemaHostContext* self, int32_t kind, int32_t category,
                                                const char* label, const char* name) {
  (void)self;
  printf("report: kind %d, category %d, label \"%s\", name \"%s\"\n", kind, category, label, name);
  return ZEMA_RESULT_OK;
}
static const ZemaHostContextVtbl kHostTable = {HostQueryInterface, HostAddRef, HostRelease, NULL, NULL,
                                               HostIsCategoryBlocked, HostGetExemptions,
                                               HostReportDetection};

/* ---- the ScriptDocument: a fixed buffer that ReplaceRange edits in place ---- */
typedef struct Document {
  ZemaScriptDocument Base;
  int32_t Refs;
  uint8_t Bytes[256];
  int32_t Length;
} Document;

static ZemaResult ZEMA_CALL DocQueryInterface(ZemaScriptDocument* self, const ZemaGuid* id, void** out) {
  (void)id;
  *out = self;
  ((Document*)self)->Refs++;
  return ZEMA_RESULT_OK;
}
static int32_t ZEMA_CALL DocAddRef(ZemaScriptDocument* self) { return ++((Document*)self)->Refs; }
static int32_t ZEMA_CALL DocRelease(ZemaScriptDocument* self) { return --((Document*)self)->Refs; }
static const uint8_t* ZEMA_CALL DocGetBuffer(ZemaScriptDocument* self) { return ((Document*)self)->Bytes; }
static ZemaResult ZEMA_CALL DocSetPosition(ZemaScriptDocument* self, int32_t offset) {
  (void)self; /* a hint only: the plug-in relies on no effect */
  (void)offset;
  return ZEMA_RESULT_OK;
}
static ZemaResult ZEMA_CALL DocReplaceRange(ZemaScriptDocument* self, int32_t start, int32_t count,
                                            const uint8_t* bytes, int32_t newCount) {
  Document* doc = (Document*)self;
  if (start < 0 || count < 0 || newCount < 0 || start + count > doc->Length ||
      doc->Length - count + newCount > (int32_t)sizeof doc->Bytes)
    return ZEMA_RESULT_INVALID_ARG;
  memmove(doc->Bytes + start + newCount, doc->Bytes + start + count, (size_t)(doc->Length - start - count));
  memcpy(doc->Bytes + start, bytes, (size_t)newCount);
  doc->Length += newCount - count;
  return ZEMA_RESULT_OK;
}
static const ZemaScriptDocumentVtbl kDocumentTable = {DocQueryInterface, DocAddRef,      DocRelease,
                                                      DocGetBuffer,      NULL,           NULL,
                                                      DocSetPosition,    NULL,           NULL,
                                                      DocReplaceRange};

int main(int argc, char** argv) {
  static const char kPage[] = "<p>before</p><script>document.title = 'hello';</script><p>after</p>";
  Host host = {{&kHostTable}, 1, {NULL, NULL}};
  Document doc = {{&kDocumentTable}, 1, {0}, (int32_t)strlen(kPage)};
  void* library;
  ZemaGetFactoryFn getFactory;
  ZemaGetObjectCountFn getObjectCount;
  void* out = NULL;
  ZemaProcessorFactory* factory;
  ZemaScriptProcessor* processor;
  ZemaScriptSession* session = NULL;
  const int32_t start = (int32_t)(strstr(kPage, "document") - kPage);
  const int32_t length = (int32_t)(strstr(kPage, "</script>") - kPage) - start;

  if (argc != 2) {
    fprintf(stderr, "usage: host PLUGIN\n");
    return 2;
  }
  memcpy(doc.Bytes, kPage, (size_t)doc.Length);
  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  *(void**)&getFactory = dlsym(library, "GetFactory");
  *(void**)&getObjectCount = dlsym(library, "GetObjectCount");
  /* GetFactory takes the processor's identifier (not the factory's) and hands out the factory. */
  if (getFactory == NULL || getObjectCount == NULL || ZEMA_FAILED(getFactory(&IID_ScriptProcessor, &out)))
    return 2;
  factory = (ZemaProcessorFactory*)out;
  if (ZEMA_FAILED(factory->Vtbl->CreateInstance(factory, &IID_ScriptProcessor, &out))) return 2;
  factory->Vtbl->Release(factory);
  processor = (ZemaScriptProcessor*)out;
  if (ZEMA_FAILED(processor->Vtbl->CreateSession(processor, &session))) return 2;
  session->Vtbl->SetHost(session, &host.Base);

  /* One call per script block: the block's offset and length in the document's bytes. */
  session->Vtbl->Process(session, &doc.Base, start, length, ZEMA_PROCESS_FLAG_SCAN);
  printf("page: %.*s\n", (int)doc.Length, (const char*)doc.Bytes);

  session->Vtbl->Release(session); /* releases the host context too */
  processor->Vtbl->Release(processor);
  if (getObjectCount() != 0 || host.Refs != 1 || doc.Refs != 1) {
    fprintf(stderr, "references left behind\n");
    return 1;
  }
  dlclose(library);
  return 0;
}

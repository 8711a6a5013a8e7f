/* A minimal outside host, built against an installed SDK: it loads the plug-in given as its argument,
 * makes a processor and checks its first MIME type and the trace sink hook. Exit status 0 on success. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "zema/support.h"
#include "zema/zema.h"

static void IgnoreLine(void* user, const char* channel, const char* line) {
  (void)user;
  (void)channel;
  (void)line;
}

int main(int argc, char** argv) {
  void* library;
  ZemaGetFactoryFn getFactory;
  void* out = NULL;
  ZemaProcessorFactory* factory;
  ZemaScriptProcessor* processor;
  const char* type = NULL;
  if (argc != 2) return 2;
  zema_support_set_trace_sink(IgnoreLine, NULL);
  library = dlopen(argv[1], RTLD_NOW);
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 3;
  }
  *(void**)&getFactory = dlsym(library, "GetFactory");
  if (getFactory == NULL || getFactory(&IID_ScriptProcessor, &out) != ZEMA_RESULT_OK) return 4;
  factory = (ZemaProcessorFactory*)out;
  if (ZEMA_FAILED(factory->Vtbl->CreateInstance(factory, &IID_ScriptProcessor, &out))) return 5;
  factory->Vtbl->Release(factory);
  processor = (ZemaScriptProcessor*)out;
  if (!processor->Vtbl->GetMimeType(processor, 0, &type) || strcmp(type, "application/x-javascript") != 0) return 6;
  processor->Vtbl->Release(processor);
  zema_support_set_trace_sink(NULL, NULL);
  dlclose(library);
  puts("ok");
  return 0;
}

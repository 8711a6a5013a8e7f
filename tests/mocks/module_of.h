// The load address of the module (program or shared library) that holds an address, as the plug-in's
// module handle is defined: the instance handle on Windows, dladdr's dli_fbase elsewhere.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "zema/abi.h"

namespace zema::test {

inline ZemaModuleHandle ModuleOf(const void* address) {
#if defined(_WIN32)
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module)) {
    return nullptr;
  }
  return module;
#else
  Dl_info info{};
  if (dladdr(address, &info) == 0) return nullptr;
  return info.dli_fbase;
#endif
}

}  // namespace zema::test

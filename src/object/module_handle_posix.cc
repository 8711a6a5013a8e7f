/*
 * Asks the dynamic linker for the base of the image containing this function.
 */
#include <dlfcn.h>

#include "object/module_handle.h"

namespace zema {

ZemaModuleHandle QueryModuleHandle() noexcept {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&QueryModuleHandle), &info) == 0) return nullptr;
  return info.dli_fbase;
}

}  // namespace zema

#include <windows.h>

#include "object/module_handle.h"

// The linker's symbol for the first byte of the image that holds it. For a DLL that is its load address,
// the very value the loader passes to DllMain as the instance handle; it is known before any static
// constructor runs.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace zema {

ZemaModuleHandle QueryModuleHandle() noexcept { return &__ImageBase; }

}  // namespace zema

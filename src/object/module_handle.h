// How the plug-in finds its own load address. Platform-specific.
#pragma once

#include "zema/abi.h"

namespace zema {

// The load address of the module that holds this function; null when the platform cannot tell.
[[nodiscard]] ZemaModuleHandle QueryModuleHandle() noexcept;

}  // namespace zema

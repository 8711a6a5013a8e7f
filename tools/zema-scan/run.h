// One run of zema-scan from parsed options to exit status: 0 nothing found or removed, 1 at least one
// block removed or blanked, 2 an error (named with its file and cause on standard error).
#pragma once

#include "options.h"

namespace zema::scan {

[[nodiscard]] int RunScan(const Options& options);

}  // namespace zema::scan

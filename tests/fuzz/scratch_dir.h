// The one temporary directory of a fuzz process: TMPDIR points at it from the first input on, so that a
// spill file any run leaves behind is seen by the next check and not mixed with other programs' files.
#pragma once

#include "faults/faulty_services.h"

namespace zema::fuzz {

inline const test::ScopedTempDir& ScratchDir() {
  static const test::ScopedTempDir dir;
  return dir;
}

}  // namespace zema::fuzz

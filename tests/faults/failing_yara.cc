#include "faults/failing_yara.h"

#include <dlfcn.h>
#include <yara.h>

#include <cstring>

// The program's own definition comes before the engine's library; the real one is the next in line.
extern "C" int yr_scanner_scan_mem(YR_SCANNER* scanner, const uint8_t* buffer, size_t length) {
  using ScanMem = int (*)(YR_SCANNER*, const uint8_t*, size_t);
  static const auto real = reinterpret_cast<ScanMem>(dlsym(RTLD_NEXT, "yr_scanner_scan_mem"));
  const size_t marker = sizeof zema::testing::kScanFailureMarker - 1;
  if (buffer && memmem(buffer, length, zema::testing::kScanFailureMarker, marker)) return ERROR_INSUFFICIENT_MEMORY;
  return real ? real(scanner, buffer, length) : ERROR_INTERNAL_FATAL_ERROR;
}

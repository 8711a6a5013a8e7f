// Linked into a test program, failing_yara.cc stands in front of the rule engine's yr_scanner_scan_mem:
// a buffer holding kScanFailureMarker fails with the engine's out-of-memory error, every other buffer
// is scanned by the real engine. A script whose literal holds the marker is one the real scanner,
// through the real engine, could not scan.
#pragma once

namespace zema::testing {

inline constexpr char kScanFailureMarker[] = "ZEMA-TEST-SCAN-FAILS";

}  // namespace zema::testing

// Why a scanner could not look at all of a block. The scanner plug-in is shared by every worker, but the
// plug-in scans a block on the thread of the worker that handed it over, inside that Process call: a
// watch the worker keeps on its thread around the call collects what the scanner reports, so the
// failure reaches the session's owner and no other.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zema::host {

class ScanFailureWatch {
 public:
  ScanFailureWatch();  // this thread's watch until it is destroyed (an outer one resumes then)
  ~ScanFailureWatch();
  ScanFailureWatch(const ScanFailureWatch&) = delete;
  ScanFailureWatch& operator=(const ScanFailureWatch&) = delete;

  // The first failure reported since the watch started or since the last Take.
  [[nodiscard]] std::optional<std::string> Take();

 private:
  friend void ReportScanFailure(const std::string& reason) noexcept;
  ScanFailureWatch* Outer_;
  std::optional<std::string> First_;
};

// Called by a scanner on the scanning thread (from a destructor too: it never throws; without memory
// for the reason the failure is kept without it). Without a watch on that thread (a host that does
// not watch) the failure is only counted, process-wide.
void ReportScanFailure(const std::string& reason) noexcept;
[[nodiscard]] uint64_t UnwatchedScanFailures();

}  // namespace zema::host

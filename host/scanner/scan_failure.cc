/*
 * Gives each thread a chain of nested watches, linked through Outer_, and hands a reported failure
 * to the innermost one.
 */
#include "scanner/scan_failure.h"

#include <atomic>
#include <utility>

namespace zema::host {
namespace {

thread_local ScanFailureWatch* Current = nullptr;
std::atomic<uint64_t> Unwatched{0};

}  // namespace

ScanFailureWatch::ScanFailureWatch() : Outer_(Current) { Current = this; }

// Watches on one thread must end in the reverse order of their start, or Current would point at a
// dead one.
ScanFailureWatch::~ScanFailureWatch() { Current = Outer_; }

std::optional<std::string> ScanFailureWatch::Take() { return std::exchange(First_, std::nullopt); }

void ReportScanFailure(const std::string& reason) noexcept {
  if (!Current) {
    ++Unwatched;
    return;
  }
  if (Current->First_) return;
  try {
    Current->First_ = reason;
  } catch (...) {
    // An empty reason still makes Take return a value.
    Current->First_.emplace();
  }
}

uint64_t UnwatchedScanFailures() { return Unwatched; }

}  // namespace zema::host

// The policy every worker's session gets, the same for every front door: what the plug-in is asked to
// do, the bounds against hostile documents and what becomes of a block too large to scan whole.
#pragma once

#include <cstdint>
#include <optional>

#include "too_large/too_large.h"

namespace zema::host {

// Bounds against hostile documents; the memory a worker needs follows from them, not from the input.
struct DocumentLimits {
  uint64_t MaxDocumentBytes = uint64_t{64} << 20;  // larger documents are refused while being read
  uint32_t MaxDepth = 512;                         // open elements whose namespace is tracked
  uint32_t MaxAttributes = 256;                    // attributes examined per tag
  uint32_t MaxSrcdocDepth = 3;                     // frames (srcdoc or data:) in frames ... scanned
};

// The limits a document ran into, each reported once.
enum class LimitKind : uint8_t { DocumentSize, Depth, Attributes, SrcdocDepth };

struct ScanSettings {
  bool RemoveScripts = false;
  std::optional<uint32_t> ExemptMask;
  bool Scan = true;  // Process with the scan flag
  DocumentLimits Limits;
  TooLargePolicy TooLarge = TooLargePolicy::Windows;
};

}  // namespace zema::host

// What the service does with one HTTP response body once it has all of it: decode the content coding,
// let the host library find and process the script blocks, and encode the changed document back the
// same way. ICAP and c-icap stay outside: the caller hands in headers' values and bytes and gets back
// the body to send and what to report.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/file_scanner.h"
#include "gateway_settings.h"

namespace zema::icap {

// A response body's class, from its Content-Type (null: none sent) and the first bytes the preview has.
[[nodiscard]] host::DocumentClass ClassifyResponse(const char* contentType, std::span<const uint8_t> head);

enum class Verdict {
  Unchanged,  // scanned (or passed by a setting): send the body as it came
  Changed,    // scanned and edited: send Body, encoded as the response says
  Blocked,    // not scannable and the setting blocks it: send an error page instead
};

struct FilterResult {
  Verdict Outcome = Verdict::Unchanged;
  std::vector<uint8_t> Body;             // the new encoded body when Changed
  std::vector<host::BlockReport> Reports;  // blanked, removed and too-large blocks, in document order
  size_t Blocks = 0;                     // script blocks processed
  size_t TooLarge = 0;                   // blocks too large to scan whole, whatever the policy did
  uint64_t Decoded = 0;                  // bytes of the decoded document
  std::vector<host::LimitKind> Limits;   // document limits the scan ran into (it went on past them)
  std::string Problem;                   // why the body was not scanned (a limit, a broken stream), or
                                         // not completely (the scanner failed on a block)
  bool OverLimit = false;                // Problem is a decoding limit
};

// Scans an encoded body classified by the host library (not NotScanned). contentEncoding is the header's value ("" when
// absent). Exceptions from the plug-in (allocation failure) pass to the caller.
[[nodiscard]] FilterResult FilterBody(host::FileScanner& scanner, const host::DocumentClass& document,
                                      std::string_view contentEncoding,
                                      std::span<const uint8_t> body, const GatewaySettings& settings);

}  // namespace zema::icap

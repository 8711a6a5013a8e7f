// The pieces of the service's ICAP replies that do not depend on c-icap: the header naming what was
// found, the error page that replaces an unscannable response, and what the OPTIONS reply announces.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/file_scanner.h"

namespace zema::icap {

// The ISTag: "zema-VERSION-XXXXXXXX", the hash of everything that decides the service's answers (the
// rules' bytes, the settings), so a proxy's cache of adapted responses ends when any of it changes.
[[nodiscard]] std::string IsTag(std::string_view fingerprint);
// "X-Infection-Found: Type=0; Resolution=1; Threat=NAME;" for the blocks a scanner rule blanked (the
// names in document order, each once, joined with ", "); empty when nothing was blanked.
[[nodiscard]] std::string InfectionHeader(const std::vector<host::BlockReport>& reports);

// The page sent instead of a response that could not be scanned, and its HTTP header lines (status
// line first).
[[nodiscard]] std::string ErrorPage(std::string_view problem);
[[nodiscard]] std::vector<std::string> ErrorPageHeaders(size_t bodyLength);

}  // namespace zema::icap

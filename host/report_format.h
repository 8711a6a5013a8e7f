// The lines zema-scan prints: one per removed, blanked or too-large block (JSON or human-readable)
// and the closing summary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "file_scanner.h"

namespace zema::host {

[[nodiscard]] std::string_view ActionName(BlockAction action);

// {"file":…,"offset":…,"length":…,"action":…,"category":…,"label":…,"name":…} and a line feed.
[[nodiscard]] std::string JsonLine(std::string_view file, const BlockReport& report);
[[nodiscard]] std::string HumanLine(std::string_view file, const BlockReport& report);

struct RunTotals {
  uint64_t Files = 0;
  uint64_t Blocks = 0;
  uint64_t Bytes = 0;
  uint64_t Found = 0;     // removed or blanked blocks
  uint64_t TooLarge = 0;  // blocks too large for the plug-in to scan whole
  uint64_t Errors = 0;
  double Seconds = 0;
};

[[nodiscard]] std::string SummaryLine(const RunTotals& totals);

// A JSON string literal; bytes that are not valid UTF-8 are written as \u00XX.
[[nodiscard]] std::string JsonString(std::string_view text);

}  // namespace zema::host

// The lines a host prints: one per removed, blanked or too-large block (JSON or human-readable), one
// per error, per limit a document hit, per file skipped as binary, a verdict per file, and the closing
// summary. File names are carried whole: escaped in text (no control character reaches the terminal or
// a log raw), and in JSON with their bytes in hex beside the text when they are not UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/file_scanner.h"

namespace zema::host {

[[nodiscard]] std::string_view ActionName(BlockAction action);

// {"file":…,"offset":…,"length":…,"action":…,"category":…,"label":…,"name":…,"carrier":…} and a line feed.
[[nodiscard]] std::string JsonLine(std::string_view file, const BlockReport& report);
[[nodiscard]] std::string HumanLine(std::string_view file, const BlockReport& report);

// "FILE: limit SETTING: ..." or {"file":…,"limit":"max-depth","value":512}: the document ran into a
// limit (see FileScanner). setting is the door's own name for the limit's setting ("--max-depth",
// "MaxDepth"; see LimitSetting), written in JSON without leading dashes.
[[nodiscard]] std::string LimitLine(std::string_view file, LimitKind kind, const DocumentLimits& limits, bool json,
                                    std::string_view setting);
// {"file":…,"skipped":"binary","type":"image/png"}.
[[nodiscard]] std::string SkippedLine(std::string_view file, std::string_view type, bool json);

struct RunTotals {
  uint64_t Files = 0;
  uint64_t Blocks = 0;
  uint64_t Bytes = 0;
  uint64_t Found = 0;     // removed or blanked blocks
  uint64_t TooLarge = 0;  // blocks too large for the plug-in to scan whole
  uint64_t Errors = 0;
  uint64_t Skipped = 0;  // known binary formats
  double Seconds = 0;
};

[[nodiscard]] std::string SummaryLine(const RunTotals& totals);

// {"file":…,"error":…} (without a file: {"error":…}) and a line feed.
[[nodiscard]] std::string ErrorJsonLine(std::string_view file, std::string_view cause);
// "FILE: VERDICT" and a line feed: OK, FOUND NAME or ERROR CAUSE.
[[nodiscard]] std::string VerdictLine(std::string_view file, std::string_view verdict);

// A JSON string literal; bytes that are not valid UTF-8 are written as U+FFFD.
[[nodiscard]] std::string JsonString(std::string_view text);
[[nodiscard]] bool IsUtf8(std::string_view text);
// "file":… and, for a name that is not UTF-8, "file_bytes":"HEX" after it.
[[nodiscard]] std::string FileFields(std::string_view file);
// A file name for a text line: UTF-8 kept, a backslash doubled, line feed and tab as \n and \t,
// every other control character and every byte that is not UTF-8 as \xHH.
[[nodiscard]] std::string TextName(std::string_view file);

}  // namespace zema::host

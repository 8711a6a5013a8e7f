#include "scanner/block_handoff.h"

#include "scanner/scan_failure.h"

namespace zema::host {
namespace {

bool StartsWithMark(std::span<const uint8_t> block, TextEncoding encoding) {
  return block.size() >= 2 && DetectEncoding(block) == encoding;
}

// The plug-in's own reading of a block's first two bytes: a mark, or a zero byte in either.
bool ReadAsWide(std::span<const uint8_t> block) {
  if (block.size() < 2) return false;
  return DetectEncoding(block) != TextEncoding::Bytes || block[0] == 0 || block[1] == 0;
}

}  // namespace

std::vector<uint8_t> HandedBytes(std::span<const uint8_t> block, TextEncoding encoding) {
  std::vector<uint8_t> bytes;
  bytes.reserve(block.size() + kMaxLeadBytes);
  if (encoding == TextEncoding::Bytes) {
    // " X" is narrow for any X but a NUL; "  " for anything.
    if (ReadAsWide(block)) bytes.insert(bytes.end(), block[0] == 0 ? 2 : 1, ' ');
  } else if (!StartsWithMark(block, encoding)) {
    bytes = EncodeText("\xEF\xBB\xBF", encoding);  // U+FEFF
  }
  bytes.insert(bytes.end(), block.begin(), block.end());
  return bytes;
}

std::vector<uint8_t> BlankText(TextEncoding encoding) { return EncodeText(" ", encoding); }

HandOutcome HandOff(zema::ScriptSession& session, PolicyHost& host, std::span<const uint8_t> block,
                    TextEncoding encoding, uint32_t flags) {
  Document handed(HandedBytes(block, encoding));
  const auto length = static_cast<int32_t>(handed.Bytes().size());
  (void)host.TakeReports();  // nothing of an earlier block is this one's
  if (session.Process(&handed, 0, length, flags) == 0) {
    // The plug-in could not read the whole block and found nothing in what it read: not clean.
    ReportScanFailure("the plug-in could not read the whole block (its memory or temporary files failed)");
  }
  HandOutcome outcome;
  outcome.Reports = host.TakeReports();
  outcome.Blank = handed.Changed();
  outcome.Unscanned = outcome.Reports.empty() && (flags & zema::PROCESS_FLAG_SCAN) != 0 &&
                      length >= zema::SCRIPT_SIZE_LIMIT;
  return outcome;
}

}  // namespace zema::host

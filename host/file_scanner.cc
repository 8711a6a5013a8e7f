/*
 * Finds the script blocks of one document, hands each to the plug-in session and collects what the
 * session reports through the shared host object. A block that brings no report and reaches the
 * size limit goes through the too-large policy, which may scan it in windows using the same
 * session. Edits accumulate in one Document, whose bytes become the filtered output.
 */
#include "file_scanner.h"

#include <algorithm>
#include <chrono>

#include "elapsed.h"

namespace zema::host {

FileScanner::FileScanner(const PluginHost& plugin, const ScanSettings& settings)
    : Plugin_(plugin), Settings_(settings), Host_(settings.RemoveScripts, settings.ExemptMask) {
  Session_ = Plugin_.NewSession(&Host_);
}

FileOutcome FileScanner::Scan(std::vector<uint8_t> bytes, DocumentKind kind) {
  auto start = std::chrono::steady_clock::now();
  // Must run before the bytes are moved into the Document below, since both finders read them.
  std::vector<ScriptBlock> blocks =
      kind == DocumentKind::Script ? WholeScriptBlock(bytes)
               : FindHtmlBlocks(bytes, [this](const std::string& type) { return Plugin_.AcceptsMimeType(type); });
  Times_.FindBlocks += NanosecondsSince(start);

  FileOutcome outcome;
  outcome.Blocks = blocks.size();
  Document document(std::move(bytes));
  const uint32_t flags = Settings_.Scan ? zema::PROCESS_FLAG_SCAN : 0;
  start = std::chrono::steady_clock::now();
  for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
    (void)Host_.TakeReports();
    (void)Session_->Process(&document, block->Offset, block->Length, flags);
    // Taking the reports also empties the host for the next call; only the first one describes the
    // block, however many came.
    std::vector<Detection> reports = Host_.TakeReports();
    if (!reports.empty()) {
      // A policy removal is reported without a name; a scanner's detection always names its rule.
      Detection& first = reports.front();
      outcome.Reports.push_back({block->Offset, block->Length,
                                 first.Name.empty() ? BlockAction::Removed : BlockAction::Blanked, first.Category,
                                 std::move(first.Label), std::move(first.Name), std::move(first.View), -1});
    } else if (Settings_.Scan && block->Length >= zema::SCRIPT_SIZE_LIMIT) {
      // Counted before the policy runs, so a block whose windows find nothing is still counted
      // though it adds no report.
      ++outcome.TooLarge;
      if (auto report = TooLarge(document, *block)) outcome.Reports.push_back(std::move(*report));
    }
  }
  Times_.Process += NanosecondsSince(start);
  // The loop went from the last block to the first, so reversing restores document order.
  std::reverse(outcome.Reports.begin(), outcome.Reports.end());
  outcome.Changed = document.Changed();
  outcome.Filtered = document.TakeBytes();
  return outcome;
}

// Pass reports the block and leaves it as it is; Block, or a window with a detection, replaces the
// whole block with a single blank.
std::optional<BlockReport> FileScanner::TooLarge(Document& document, const ScriptBlock& block) {
  BlockReport report{block.Offset, block.Length, BlockAction::TooLarge, 0, {}, {}, {}, -1};
  // This span views the document's own bytes, so it is read only before the replacement at the
  // end.
  auto bytes = std::span<const uint8_t>(document.Bytes()).subspan(static_cast<size_t>(block.Offset),
                                                                 static_cast<size_t>(block.Length));
  const BlockWidth width = DetectBlockWidth(bytes);
  // The blank the plug-in writes over a block it blanks, and so the one a too-large block gets.
  std::vector<uint8_t> blank = width.Wide ? (width.BigEndian ? std::vector<uint8_t>{0, ' '}
                                                             : std::vector<uint8_t>{' ', 0})
                                          : std::vector<uint8_t>{' '};
  switch (Settings_.TooLarge) {
    case TooLargePolicy::Pass:
      return report;
    case TooLargePolicy::Block:
      report.Action = BlockAction::Blanked;
      report.Category = kTooLargeCategory;
      report.Label = kTooLargeLabel;
      report.Name = kTooLargeName;
      break;
    case TooLargePolicy::Windows: {
      std::optional<Detection> found;
      for (const ScanWindow& window : PlanWindows(bytes, width)) {
        // Each window is scanned as its own Document, so edits the plug-in makes there stay out of
        // the real one.
        Document part(WindowBytes(bytes, window, width));
        (void)Session_->Process(&part, 0, static_cast<int32_t>(part.Bytes().size()), zema::PROCESS_FLAG_SCAN);
        std::vector<Detection> reports = Host_.TakeReports();
        if (reports.empty()) continue;
        found = std::move(reports.front());
        report.WindowOffset = window.Offset;
        // The first match settles the whole block, so later windows are not scanned.
        break;
      }
      if (!found) return std::nullopt;
      report.Action = BlockAction::Blanked;
      report.Category = found->Category;
      report.Label = std::move(found->Label);
      report.Name = std::move(found->Name);
      report.View = std::move(found->View);
      break;
    }
  }
  (void)document.ReplaceRange(block.Offset, block.Length, blank.data(), static_cast<int32_t>(blank.size()));
  return report;
}

}  // namespace zema::host

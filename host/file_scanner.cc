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
    std::vector<Detection> reports = Host_.TakeReports();
    BlockReport report{block->Offset, block->Length, BlockAction::TooLarge, 0, {}, {}};
    if (!reports.empty()) {
      // A policy removal is reported without a name; a scanner's detection always names its rule.
      Detection& first = reports.front();
      report.Action = first.Name.empty() ? BlockAction::Removed : BlockAction::Blanked;
      report.Category = first.Category;
      report.Label = std::move(first.Label);
      report.Name = std::move(first.Name);
    } else if (!(Settings_.Scan && block->Length >= zema::SCRIPT_SIZE_LIMIT)) {
      continue;  // scanned and clean, or not asked to be scanned
    }
    outcome.Reports.push_back(std::move(report));
  }
  Times_.Process += NanosecondsSince(start);
  std::reverse(outcome.Reports.begin(), outcome.Reports.end());
  outcome.Changed = document.Changed();
  outcome.Filtered = document.TakeBytes();
  return outcome;
}

}  // namespace zema::host

#include "runtime/file_scanner.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "runtime/elapsed.h"

namespace zema::host {
namespace {

// A filtered srcdoc document as an attribute value again: what a browser decodes back to it.
std::string EscapeForAttribute(const std::vector<uint8_t>& document) {
  std::string out;
  out.reserve(document.size());
  for (uint8_t byte : document) {
    if (byte == '&') out += "&amp;";
    else if (byte == '"') out += "&quot;";
    else if (byte == '\'') out += "&#39;";
    else out += static_cast<char>(byte);
  }
  return out;
}

bool IsAttribute(CarrierKind kind) { return kind != CarrierKind::Script && kind != CarrierKind::SvgScript; }

}  // namespace

FileScanner::FileScanner(const PluginHost& plugin, const ScanSettings& settings)
    : Plugin_(plugin),
      Settings_(settings),
      Host_(settings.RemoveScripts, settings.ExemptMask),
      Finder_([&plugin](const std::string& type) { return plugin.AcceptsMimeType(type); },
              FinderLimits{settings.Limits.MaxDepth, settings.Limits.MaxAttributes}) {
  Session_ = Plugin_.NewSession(&Host_);
}

void FileScanner::NoteLimit(FileOutcome& outcome, LimitKind kind) {
  if (std::find(outcome.Limits.begin(), outcome.Limits.end(), kind) == outcome.Limits.end())
    outcome.Limits.push_back(kind);
}

FileOutcome FileScanner::Scan(std::vector<uint8_t> bytes, DocumentKind kind) {
  FileOutcome outcome;
  if (bytes.size() > Settings_.Limits.MaxDocumentBytes ||
      bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    NoteLimit(outcome, LimitKind::DocumentSize);
    return outcome;
  }
  if (std::optional<std::string> binary = Settings_.SkipBinary ? Sniffer_.KnownBinaryType(bytes) : std::nullopt) {
    outcome.Binary = std::move(binary);
    outcome.Filtered = std::move(bytes);
    return outcome;
  }
  Document document(std::move(bytes));
  std::vector<BlockReport> reports;  // last to first
  if (kind == DocumentKind::Script) {
    for (const Carrier& whole : WholeScriptBlock(document.Bytes())) {
      ++outcome.Blocks;
      auto start = std::chrono::steady_clock::now();
      ProcessRange(document, 0, static_cast<int32_t>(whole.Length), whole, whole.Kind, outcome, reports);
      Times_.Process += NanosecondsSince(start);
    }
  } else {
    ScanHtml(document, 0, nullptr, outcome, reports);
  }
  outcome.Reports.assign(reports.rbegin(), reports.rend());
  outcome.Changed = document.Changed();
  outcome.Filtered = document.TakeBytes();
  return outcome;
}

void FileScanner::ScanHtml(Document& document, uint32_t depth, const Carrier* outer, FileOutcome& outcome,
                           std::vector<BlockReport>& reports) {
  auto start = std::chrono::steady_clock::now();
  const std::vector<uint8_t>& page = document.Bytes();  // unchanged until the edits are written at the end
  FoundCarriers found = Finder_.FindHtml(page);
  Times_.FindBlocks += NanosecondsSince(start);
  if (found.LimitsHit & (1u << static_cast<unsigned>(FinderLimit::Depth))) NoteLimit(outcome, LimitKind::Depth);
  if (found.LimitsHit & (1u << static_cast<unsigned>(FinderLimit::Attributes)))
    NoteLimit(outcome, LimitKind::Attributes);
  outcome.Blocks += found.Carriers.size();
  struct Edit {
    uint64_t Offset, Length;
    std::vector<uint8_t> Bytes;
  };
  std::vector<Edit> edits;

  for (auto carrier = found.Carriers.rbegin(); carrier != found.Carriers.rend(); ++carrier) {
    // Inside a srcdoc or data: document everything is reported as the outermost value that holds it.
    const Carrier& reportAt = outer ? *outer : *carrier;
    const CarrierKind reportAs = outer ? outer->Kind : carrier->Kind;
    const auto offset = static_cast<int32_t>(carrier->Offset), length = static_cast<int32_t>(carrier->Length);
    std::optional<std::string> replacement;
    if (carrier->InPlace) {
      // The plug-in reads and blanks only the block it is given, so a copy of the block stands for the
      // page: no edit moves the page's bytes, however many blocks are blanked.
      Document block(std::vector<uint8_t>(page.begin() + offset, page.begin() + offset + length));
      start = std::chrono::steady_clock::now();
      ProcessRange(block, 0, length, reportAt, reportAs, outcome, reports);
      Times_.Process += NanosecondsSince(start);
      if (block.Changed()) edits.push_back({carrier->Offset, carrier->Length, block.TakeBytes()});
      continue;
    }
    if (carrier->Kind == CarrierKind::Srcdoc || carrier->Kind == CarrierKind::DataDocument) {
      if (depth >= Settings_.Limits.MaxSrcdocDepth) {
        // A frame nested deeper than is scanned cannot be vouched for: it is blanked unseen.
        NoteLimit(outcome, LimitKind::SrcdocDepth);
        replacement = " ";
      } else {
        Document inner(std::vector<uint8_t>(carrier->Text.begin(), carrier->Text.end()));
        ScanHtml(inner, depth + 1, &reportAt, outcome, reports);
        // A srcdoc keeps its filtered document; a data: URL, whose encoding would have to be redone,
        // becomes a blank like the other URL carriers.
        if (inner.Changed())
          replacement = carrier->Kind == CarrierKind::Srcdoc ? EscapeForAttribute(inner.Bytes()) : " ";
      }
    } else {
      Document copy(std::vector<uint8_t>(carrier->Text.begin(), carrier->Text.end()));
      start = std::chrono::steady_clock::now();
      ProcessRange(copy, 0, static_cast<int32_t>(carrier->Text.size()), reportAt, reportAs, outcome, reports);
      Times_.Process += NanosecondsSince(start);
      if (copy.Changed()) replacement = " ";
    }
    if (!replacement) continue;
    // An unquoted attribute value gets quotes: a bare space would end it and join the next attribute.
    if (IsAttribute(carrier->Kind) && carrier->Quote == 0) replacement = "\"" + *replacement + "\"";
    edits.push_back({carrier->Offset, carrier->Length, EncodeText(*replacement, found.Encoding)});
  }
  if (edits.empty()) return;
  // One pass over the page writes every edit in page order. Carriers nest (an SVG script inside an SVG
  // script's text comes before it, inner first): an edit inside one already written is covered by it.
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
    return a.Offset != b.Offset ? a.Offset < b.Offset : a.Length > b.Length;
  });
  std::vector<uint8_t> filtered;
  filtered.reserve(page.size());
  uint64_t at = 0;
  for (const Edit& edit : edits) {
    if (edit.Offset < at) continue;
    filtered.insert(filtered.end(), page.begin() + static_cast<ptrdiff_t>(at),
                    page.begin() + static_cast<ptrdiff_t>(edit.Offset));
    filtered.insert(filtered.end(), edit.Bytes.begin(), edit.Bytes.end());
    at = edit.Offset + edit.Length;
  }
  filtered.insert(filtered.end(), page.begin() + static_cast<ptrdiff_t>(at), page.end());
  (void)document.ReplaceRange(0, static_cast<int32_t>(page.size()), filtered.data(),
                              static_cast<int32_t>(filtered.size()));
}

void FileScanner::ProcessRange(Document& document, int32_t offset, int32_t length, const Carrier& reportAt,
                               CarrierKind kind, FileOutcome& outcome, std::vector<BlockReport>& reports) {
  (void)Host_.TakeReports();
  const uint32_t flags = Settings_.Scan ? zema::PROCESS_FLAG_SCAN : 0;
  (void)Session_->Process(&document, offset, length, flags);
  std::vector<Detection> detections = Host_.TakeReports();
  std::optional<BlockReport> report;
  if (!detections.empty()) {
    // A policy removal is reported without a name; a scanner's detection always names its rule.
    Detection& first = detections.front();
    report = BlockReport{0, 0, first.Name.empty() ? BlockAction::Removed : BlockAction::Blanked, first.Category,
                         std::move(first.Label), std::move(first.Name), std::move(first.View), -1};
  } else if (Settings_.Scan && length >= zema::SCRIPT_SIZE_LIMIT) {
    ++outcome.TooLarge;
    report = TooLarge(document, offset, length);
  }
  if (!report) return;  // scanned and clean, or not asked to be scanned
  report->Offset = static_cast<int32_t>(reportAt.Offset);
  report->Length = static_cast<int32_t>(reportAt.Length);
  report->Carrier = kind;
  reports.push_back(std::move(*report));
}

std::optional<BlockReport> FileScanner::TooLarge(Document& document, int32_t offset, int32_t length) {
  BlockReport report{offset, length, BlockAction::TooLarge, 0, {}, {}, {}, -1};
  auto bytes =
      std::span<const uint8_t>(document.Bytes()).subspan(static_cast<size_t>(offset), static_cast<size_t>(length));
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
        Document part(WindowBytes(bytes, window, width));
        (void)Session_->Process(&part, 0, static_cast<int32_t>(part.Bytes().size()), zema::PROCESS_FLAG_SCAN);
        std::vector<Detection> reports = Host_.TakeReports();
        if (reports.empty()) continue;
        found = std::move(reports.front());
        report.WindowOffset = window.Offset;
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
  (void)document.ReplaceRange(offset, length, blank.data(), static_cast<int32_t>(blank.size()));
  return report;
}

}  // namespace zema::host

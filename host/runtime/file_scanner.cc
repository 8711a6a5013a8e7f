#include "runtime/file_scanner.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "runtime/elapsed.h"
#include "scanner/scan_failure.h"
#include "text/utf_text.h"

namespace zema::host {
namespace {

// A filtered srcdoc document as an attribute value again: what a browser decodes back to it. In an XML
// document '<' may not stand in a value, and its white space would be read as spaces. In a page read
// through a conversion the document (UTF-8) goes back as ASCII, every other character a reference.
std::string EscapeForAttribute(const std::vector<uint8_t>& document, bool xml, bool ascii) {
  std::string out;
  out.reserve(document.size());
  for (size_t i = 0; i < document.size(); ++i) {
    const uint8_t byte = document[i];
    if (ascii && byte >= 0x80) {
      char32_t c = 0;
      const size_t length = text::DecodeUtf8(reinterpret_cast<const char*>(document.data()) + i, document.size() - i, &c);
      out += "&#" + std::to_string(length ? static_cast<uint32_t>(c) : 0xFFFDu) + ";";
      i += length ? length - 1 : 0;
    } else if (byte == '&') out += "&amp;";
    else if (byte == '"') out += "&quot;";
    else if (byte == '\'') out += "&#39;";
    else if (xml && byte == '<') out += "&lt;";
    else if (xml && (byte == '\t' || byte == '\n' || byte == '\r')) out += "&#" + std::to_string(byte) + ";";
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
              FinderLimits{settings.Limits.MaxDepth, settings.Limits.MaxAttributes}),
      Xml_([&plugin](const std::string& type) { return plugin.AcceptsMimeType(type); }, settings.Limits.MaxDepth) {
  Session_ = Plugin_.NewSession(&Host_);
}

void FileScanner::NoteLimit(FileOutcome& outcome, LimitKind kind) {
  if (std::find(outcome.Limits.begin(), outcome.Limits.end(), kind) == outcome.Limits.end())
    outcome.Limits.push_back(kind);
}

FileOutcome FileScanner::Scan(std::vector<uint8_t> bytes, const DocumentClass& declared) {
  const DocumentKind kind = declared.Kind;
  FileOutcome outcome;
  if (bytes.size() > Settings_.Limits.MaxDocumentBytes ||
      bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    NoteLimit(outcome, LimitKind::DocumentSize);
    return outcome;
  }
  if (kind == DocumentKind::NotScanned) {
    outcome.Filtered = std::move(bytes);
    return outcome;
  }
  if (std::optional<std::string> binary = declared.SniffBinary ? Sniffer_.KnownBinaryType(bytes) : std::nullopt) {
    outcome.Binary = std::move(binary);
    outcome.Filtered = std::move(bytes);
    return outcome;
  }
  Document document(std::move(bytes));
  std::vector<BlockReport> reports;  // last to first
  if (kind == DocumentKind::Script) {
    ProcessWholeScript(document, declared.Encoding, outcome, reports);
  } else {
    ScanMarkup(document, kind, declared.Charset, 0, nullptr, outcome, reports);
  }
  outcome.Reports.assign(reports.rbegin(), reports.rend());
  std::reverse(outcome.Unscanned.begin(), outcome.Unscanned.end());  // found last to first, as the reports
  outcome.Changed = document.Changed();
  outcome.Filtered = document.TakeBytes();
  return outcome;
}

void FileScanner::ProcessWholeScript(Document& document, TextEncoding label, FileOutcome& outcome,
                                     std::vector<BlockReport>& reports) {
  // A mark decides; without one, what the door was told (a charset label).
  const TextEncoding mark = DetectEncoding(document.Bytes());
  const TextEncoding encoding = mark != TextEncoding::Bytes ? mark : label;
  for (const Carrier& whole : WholeScriptBlock(document.Bytes())) {
    ++outcome.Blocks;
    auto start = std::chrono::steady_clock::now();
    const auto offset = static_cast<int32_t>(whole.Offset), length = static_cast<int32_t>(whole.Length);
    const bool blank = ProcessBlock(std::span<const uint8_t>(document.Bytes()).subspan(whole.Offset, whole.Length),
                                    encoding, whole, whole.Kind, outcome, reports);
    Times_.Process += NanosecondsSince(start);
    if (blank) {
      const std::vector<uint8_t> text = BlankText(encoding);
      (void)document.ReplaceRange(offset, length, text.data(), static_cast<int32_t>(text.size()));
    }
  }
}

FoundCarriers FileScanner::FindCarriers(std::span<const uint8_t> page, DocumentKind kind, std::string_view charset,
                                        bool& xml) {
  xml = false;
  if (kind != DocumentKind::Xml && kind != DocumentKind::Svg) {
    const PageText text = ReadPageText(page, false, charset);
    FoundCarriers found = Finder_.FindHtml(text, page);
    if (!text.Undeclared || !HasIso2022JpEscapes(page)) return found;
    // Nothing declared the encoding, and a browser's guess may be ISO-2022-JP: both readings.
    const PageText guessed = ReadPageText(page, false, "iso-2022-jp");
    FoundCarriers other = Finder_.FindHtml(guessed, page);
    found.Carriers.insert(found.Carriers.end(), std::make_move_iterator(other.Carriers.begin()),
                          std::make_move_iterator(other.Carriers.end()));
    std::stable_sort(found.Carriers.begin(), found.Carriers.end(),
                     [](const Carrier& a, const Carrier& b) { return a.Offset < b.Offset; });
    found.LimitsHit |= other.LimitsHit;
    found.Converted = true;  // what is written back must read the same in both
    return found;
  }
  const PageText text = ReadPageText(page, true, charset);
  XmlCarriers read = Xml_.Read(text, page);
  if (read.WellFormed) {
    xml = true;
    return {std::move(read.Carriers), 0, read.Encoding, text.Converted};
  }
  // Both readings: what the XML parser saw before the error, and the page as HTML.
  FoundCarriers found = Finder_.FindHtml(ReadPageText(page, false, charset), page);
  if (read.DepthLimit) found.LimitsHit |= 1u << static_cast<unsigned>(FinderLimit::Depth);
  found.Carriers.insert(found.Carriers.end(), std::make_move_iterator(read.Carriers.begin()),
                        std::make_move_iterator(read.Carriers.end()));
  std::stable_sort(found.Carriers.begin(), found.Carriers.end(),
                   [](const Carrier& a, const Carrier& b) { return a.Offset < b.Offset; });
  return found;
}

void FileScanner::ScanMarkup(Document& document, DocumentKind kind, std::string_view charset, uint32_t depth,
                             const Carrier* outer, FileOutcome& outcome, std::vector<BlockReport>& reports) {
  // An edit can change how the rest of the page reads: where two readings of it differ (the two
  // select models, XML and HTML), the longer carrier's edit may take another reading's end tag with it,
  // and a blank may remove what hid a script from one reading (a bogus comment's opening). So a page
  // with edits is read again as it now stands, until a reading leaves it as it was; what leaves is
  // what was scanned. Counts stay those of the first reading; a removal by policy is reported once, and
  // a finding of a later reading is reported where it lies in the page as it then stood.
  constexpr int kMaxPasses = 4;
  if (!ScanMarkupOnce(document, kind, charset, depth, outer, outcome, reports)) return;
  for (int pass = 1; pass < kMaxPasses; ++pass) {
    const std::vector<uint8_t> before = document.Bytes();
    FileOutcome again;
    std::vector<BlockReport> againReports;
    (void)ScanMarkupOnce(document, kind, charset, depth, outer, again, againReports);
    // A block that failed in the first reading fails again; a later reading's failure only counts
    // when the first had none (the document is incomplete either way).
    if (outcome.Unscanned.empty()) outcome.Unscanned = std::move(again.Unscanned);
    for (LimitKind limit : again.Limits) NoteLimit(outcome, limit);
    if (document.Bytes() == before) return;
    std::erase_if(againReports, [](const BlockReport& r) { return r.Action == BlockAction::Removed; });
    reports.insert(reports.begin(), againReports.begin(), againReports.end());  // after the first pass's
  }
  // Still reading differently: not a page this scan can vouch for.
  const auto whole = static_cast<int32_t>(
      std::min<size_t>(document.Bytes().size(), static_cast<size_t>(std::numeric_limits<int32_t>::max())));
  outcome.Unscanned.insert(outcome.Unscanned.begin(),
                           UnscannedBlock{0, whole, CarrierKind::Script, "the page reads differently after filtering"});
}

bool FileScanner::ScanMarkupOnce(Document& document, DocumentKind kind, std::string_view charset, uint32_t depth,
                                 const Carrier* outer, FileOutcome& outcome, std::vector<BlockReport>& reports) {
  auto start = std::chrono::steady_clock::now();
  const std::vector<uint8_t>& page = document.Bytes();  // unchanged until the edits are written at the end
  bool xml = false;
  FoundCarriers found = FindCarriers(page, kind, charset, xml);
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
    std::optional<std::vector<uint8_t>> edit =
        CarrierEdit(*carrier, std::span<const uint8_t>(page).subspan(carrier->Offset, carrier->Length),
                    {found.Encoding, found.Converted, xml, charset}, depth, outer, outcome, reports);
    if (edit) edits.push_back({carrier->Offset, carrier->Length, std::move(*edit)});
  }
  if (edits.empty()) return false;
  // One pass over the page writes every edit in page order. Carriers nest (an SVG script inside an SVG
  // script's text comes before it, inner first): an edit inside one already written is covered by it.
  // Two readings of a page (XML and HTML) may overlap without nesting: the rest of the later edit's
  // range goes too, so no part of either carrier stays.
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
    return a.Offset != b.Offset ? a.Offset < b.Offset : a.Length > b.Length;
  });
  std::vector<uint8_t> filtered;
  filtered.reserve(page.size());
  uint64_t at = 0;
  for (const Edit& edit : edits) {
    if (edit.Offset < at) {
      at = std::max(at, edit.Offset + edit.Length);
      continue;
    }
    filtered.insert(filtered.end(), page.begin() + static_cast<ptrdiff_t>(at),
                    page.begin() + static_cast<ptrdiff_t>(edit.Offset));
    filtered.insert(filtered.end(), edit.Bytes.begin(), edit.Bytes.end());
    at = edit.Offset + edit.Length;
  }
  filtered.insert(filtered.end(), page.begin() + static_cast<ptrdiff_t>(at), page.end());
  (void)document.ReplaceRange(0, static_cast<int32_t>(page.size()), filtered.data(),
                              static_cast<int32_t>(filtered.size()));
  return true;
}

std::optional<std::vector<uint8_t>> FileScanner::CarrierEdit(const Carrier& carrier, std::span<const uint8_t> raw,
                                                             const PageReading& page, uint32_t depth,
                                                             const Carrier* outer, FileOutcome& outcome,
                                                             std::vector<BlockReport>& reports) {
  // Inside a srcdoc or data: document everything is reported as the outermost value that holds it.
  const Carrier& reportAt = outer ? *outer : carrier;
  const CarrierKind reportAs = outer ? outer->Kind : carrier.Kind;
  std::optional<std::string> replacement;
  if (carrier.InPlace) {
    // The script is the page's own bytes, in the page's width; its blank is written with the others.
    auto start = std::chrono::steady_clock::now();
    const bool blank = ProcessBlock(raw, page.Encoding, reportAt, reportAs, outcome, reports);
    Times_.Process += NanosecondsSince(start);
    if (blank) return BlankText(page.Encoding);
    return std::nullopt;
  }
  if (carrier.Kind == CarrierKind::Srcdoc || carrier.Kind == CarrierKind::DataDocument) {
    if (depth >= Settings_.Limits.MaxSrcdocDepth) {
      // A frame nested deeper than is scanned cannot be vouched for: it is blanked unseen.
      NoteLimit(outcome, LimitKind::SrcdocDepth);
      replacement = " ";
    } else {
      Document inner(std::vector<uint8_t>(carrier.Text.begin(), carrier.Text.end()));
      const bool srcdoc = carrier.Kind == CarrierKind::Srcdoc;
      // A srcdoc is text already: the finder's copy of it is UTF-8 where the page was read through a
      // view, else the page's own bytes. A data: document is in the charset its URL names, or in what
      // it says of itself.
      const std::string_view innerCharset = !srcdoc                                          ? carrier.Charset
                                            : page.Encoding != TextEncoding::Bytes || page.Converted ? "utf-8"
                                                                                             : page.Charset;
      ScanMarkup(inner, srcdoc ? DocumentKind::Html : ClassifyDocument({carrier.MediaType}).Kind, innerCharset,
                 depth + 1, &reportAt, outcome, reports);
      // A srcdoc keeps its filtered document; a data: URL, whose encoding would have to be redone,
      // becomes a blank like the other URL carriers.
      if (inner.Changed()) replacement = srcdoc ? EscapeForAttribute(inner.Bytes(), page.Xml, page.Converted) : " ";
    }
  } else {
    // A decoded copy is UTF-8 whatever the page's encoding: narrow text.
    auto start = std::chrono::steady_clock::now();
    const auto* text = reinterpret_cast<const uint8_t*>(carrier.Text.data());
    if (ProcessBlock({text, carrier.Text.size()}, TextEncoding::Bytes, reportAt, reportAs, outcome, reports))
      replacement = " ";
    Times_.Process += NanosecondsSince(start);
  }
  if (!replacement) return std::nullopt;
  // An unquoted attribute value gets quotes: a bare space would end it and join the next attribute.
  if (IsAttribute(carrier.Kind) && carrier.Quote == 0) replacement = "\"" + *replacement + "\"";
  return EncodeText(*replacement, page.Encoding);
}

bool FileScanner::ProcessBlock(std::span<const uint8_t> block, TextEncoding encoding, const Carrier& reportAt,
                               CarrierKind kind, FileOutcome& outcome, std::vector<BlockReport>& reports) {
  const uint32_t flags = Settings_.Scan ? zema::PROCESS_FLAG_SCAN : 0;
  ScanFailureWatch watch;  // the scanner's failures for this block, too-large windows included
  HandOutcome handed = HandOff(*Session_.Get(), Host_, block, encoding, flags);
  std::optional<BlockReport> report;
  bool blank = handed.Blank;
  if (!handed.Reports.empty()) {
    // A policy removal is reported without a name; a scanner's detection always names its rule.
    Detection& first = handed.Reports.front();
    report = BlockReport{0, 0, first.Name.empty() ? BlockAction::Removed : BlockAction::Blanked, first.Category,
                         std::move(first.Label), std::move(first.Name), std::move(first.View), -1};
  } else if (handed.Unscanned) {
    ++outcome.TooLarge;
    report = TooLarge(block, encoding);
    blank = report && report->Action == BlockAction::Blanked;
  }
  // A finding stands; without one, a block whose scan failed is not clean.
  std::optional<std::string> failure = watch.Take();
  if (failure && !(report && report->Action != BlockAction::TooLarge)) {
    outcome.Unscanned.push_back({static_cast<int32_t>(reportAt.Offset), static_cast<int32_t>(reportAt.Length), kind,
                                 failure->empty() ? "the scanner failed" : std::move(*failure)});
  }
  if (report) {  // else scanned and clean, or not asked to be scanned
    report->Offset = static_cast<int32_t>(reportAt.Offset);
    report->Length = static_cast<int32_t>(reportAt.Length);
    report->Carrier = kind;
    reports.push_back(std::move(*report));
  }
  return blank;
}

std::optional<BlockReport> FileScanner::TooLarge(std::span<const uint8_t> block, TextEncoding encoding) {
  BlockReport report{0, 0, BlockAction::TooLarge, 0, {}, {}, {}, -1};
  switch (Settings_.TooLarge) {
    case TooLargePolicy::Pass:
      return report;
    case TooLargePolicy::Block:
      report.Action = BlockAction::Blanked;
      report.Category = kTooLargeCategory;
      report.Label = kTooLargeLabel;
      report.Name = kTooLargeName;
      return report;
    case TooLargePolicy::Windows: {
      const BlockWidth width = WidthOf(encoding);
      for (const ScanWindow& window : PlanWindows(block, width)) {
        const std::vector<uint8_t> bytes = WindowBytes(block, window, width);
        HandOutcome handed = HandOff(*Session_.Get(), Host_, bytes, encoding, zema::PROCESS_FLAG_SCAN);
        if (handed.Reports.empty()) continue;
        Detection& found = handed.Reports.front();
        report.Action = BlockAction::Blanked;
        report.WindowOffset = window.Offset;
        report.Category = found.Category;
        report.Label = std::move(found.Label);
        report.Name = std::move(found.Name);
        report.View = std::move(found.View);
        return report;
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace zema::host

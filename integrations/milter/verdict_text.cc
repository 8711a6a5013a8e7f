#include "verdict_text.h"

#include "report/report_format.h"

namespace zema::milter {

namespace {

// A header stays well inside the 998-byte line limit however many blocks a message has.
constexpr size_t kHeaderFindings = 8;

// Text from the message (rule names are ours, but labels and problems quote the sender) loses every
// byte that could break a header or a log line.
std::string Printable(std::string_view text) {
  std::string out;
  for (char c : text) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  return out;
}

// changed: the block's bytes are gone from the message, so it is "blanked" or "removed".
std::string FindingText(const PartFinding& finding, bool changed) {
  std::string text(IsFound(finding) && !changed ? "found" : host::ActionName(finding.Block.Action));
  if (!finding.Block.Name.empty()) text += " " + Printable(finding.Block.Name);
  if (IsFound(finding)) text += " category=" + std::to_string(finding.Block.Category);
  return text + " part=" + finding.Part;
}

std::string FindingsText(const MessageVerdict& verdict, size_t most, bool changed) {
  std::string text;
  size_t shown = 0;
  for (const PartFinding& finding : verdict.Findings) {
    if (shown == most) {
      text += "; and " + std::to_string(verdict.Findings.size() - most) + " more";
      break;
    }
    if (shown++) text += "; ";
    text += FindingText(finding, changed);
  }
  for (const std::string& part : verdict.Unscanned) text += (text.empty() ? "" : "; ") + ("unscanned part=" + part);
  for (const std::string& part : verdict.ScanFailed) text += (text.empty() ? "" : "; ") + ("scan-failed part=" + part);
  return text;
}

// Malformed and over-limit messages are not scanned at all; one the scanner failed on was scanned.
bool Unscanned(const MessageVerdict& verdict) {
  return verdict.Status == MessageStatus::Malformed || verdict.Status == MessageStatus::OverLimit;
}

}  // namespace

const PartFinding* FirstFound(const MessageVerdict& verdict) {
  for (const PartFinding& finding : verdict.Findings)
    if (IsFound(finding)) return &finding;
  return nullptr;
}

std::string HeaderValue(const MessageVerdict& verdict, FindingAction action) {
  if (Unscanned(verdict)) return "unscanned: " + Printable(verdict.Problem);
  bool changed = action == FindingAction::Blank && verdict.BodyChanged;
  std::string findings = FindingsText(verdict, kHeaderFindings, changed);
  if (verdict.Status == MessageStatus::ScanFailed) return "incomplete; " + findings;
  if (!FirstFound(verdict)) return findings.empty() ? "clean" : "clean; " + findings;
  if (changed) return findings;
  return findings + " (action " + std::string(FindingActionName(action)) + ")";
}

std::string VerdictLogText(std::string_view id, std::string_view result, const MessageVerdict& verdict,
                           FindingAction action) {
  std::string line = Printable(id) + ": result=" + std::string(result);
  if (Unscanned(verdict)) return line + " problem=\"" + Printable(verdict.Problem) + "\"";
  if (verdict.Status == MessageStatus::ScanFailed) line += " problem=\"" + Printable(verdict.Problem) + "\"";
  line += " script-parts=" + std::to_string(verdict.ScriptParts);
  bool changed = action == FindingAction::Blank && verdict.BodyChanged;
  std::string findings = FindingsText(verdict, SIZE_MAX, changed);
  return findings.empty() ? line : line + " " + findings;
}

}  // namespace zema::milter

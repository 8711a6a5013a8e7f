/*
 * Turns scan results into finished lines of text, each returned as a string with its line feed, so
 * the caller decides where it goes. Nothing is kept between calls. File names take one of two
 * paths: FileFields, built on JsonString and IsUtf8, for JSON lines, and TextName for plain ones.
 * LimitLine and SkippedLine choose between the two by their json argument, while blocks have a
 * separate function for each form.
 */
#include "report/report_format.h"

#include <cstdio>

#include "text/utf_text.h"

namespace zema::host {

std::string_view ActionName(BlockAction action) {
  switch (action) {
    case BlockAction::Removed: return "removed";
    case BlockAction::Blanked: return "blanked";
    case BlockAction::TooLarge: return "too-large";
  }
  // Reached only by a value outside the enumerators; JsonLine would then write an empty action.
  return "";
}

// Walks the text by bytes but copies each valid multi-byte UTF-8 sequence whole, so only control
// characters, quotes, backslashes and invalid bytes change.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char escape[8];
    switch (c) {
      // Here continue moves on to the next byte of the text, past the range checks below the
      // switch.
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (char32_t ignored; size_t n = text::DecodeUtf8(text.data() + i, text.size() - i, &ignored)) {
      out.append(text.substr(i, n));
      // The loop's own increment supplies the last step: a three-byte sequence at 4 sets i to 6,
      // and the next round starts at 7.
      i += n - 1;
    } else {
      out += "\\ufffd";  // not UTF-8: JSON cannot carry the byte, FileFields adds it in hex
    }
  }
  out += '"';
  return out;
}

// The empty string counts as valid. DecodeUtf8 gives the sequence's length, or 0 when the bytes
// are not UTF-8.
bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
    } else if (char32_t ignored; size_t n = text::DecodeUtf8(text.data() + i, text.size() - i, &ignored)) {
      i += n;
    } else {
      return false;
    }
  }
  return true;
}

// Returns members without the enclosing braces, so callers can append their own after a comma. The
// hex covers the whole name, not just its invalid bytes.
std::string FileFields(std::string_view file) {
  std::string fields = "\"file\":" + JsonString(file);
  if (!IsUtf8(file)) {
    static const char kDigits[] = "0123456789abcdef";
    fields += ",\"file_bytes\":\"";
    for (unsigned char c : file) {
      // High half first, two digits a byte: 0xE9 gives e9. The unsigned type keeps the shifted
      // index within 0 to 15.
      fields += kDigits[c >> 4];
      fields += kDigits[c & 15];
    }
    fields += '"';
  }
  return fields;
}

std::string TextName(std::string_view file) {
  std::string out;
  for (size_t i = 0; i < file.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(file[i]);
    char escape[8];
    // Doubling keeps names distinct: a backslash followed by n in the name prints as \\n, a real
    // line feed as \n.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c >= 0x20 && c < 0x7F) {
      // Bytes below 0x80 that get this far are control characters, valid as UTF-8, so they skip
      // the decoder and fall through to the hex form: a carriage return becomes \x0d.
      out += static_cast<char>(c);
    } else if (char32_t ignored; size_t n = c >= 0x80 ? text::DecodeUtf8(file.data() + i, file.size() - i, &ignored) : 0) {
      out.append(file.substr(i, n));
      i += n - 1;
    } else {
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    }
  }
  return out;
}

std::string ErrorJsonLine(std::string_view file, std::string_view cause) {
  std::string line = "{";
  if (!file.empty()) line += FileFields(file) + ",";
  return line + "\"error\":" + JsonString(cause) + "}\n";
}

std::string VerdictLine(std::string_view file, std::string_view verdict) {
  return TextName(file) + ": " + std::string(verdict) + "\n";
}

std::string JsonLine(std::string_view file, const BlockReport& report) {
  std::string line = "{" + FileFields(file);
  line += ",\"offset\":" + std::to_string(report.Offset);
  line += ",\"length\":" + std::to_string(report.Length);
  line += ",\"action\":\"" + std::string(ActionName(report.Action)) + "\"";
  line += ",\"category\":" + std::to_string(report.Category);
  line += ",\"label\":" + JsonString(report.Label);
  line += ",\"name\":" + JsonString(report.Name);
  line += ",\"carrier\":\"" + std::string(CarrierName(report.Carrier)) + "\"";
  if (!report.View.empty()) line += ",\"view\":" + JsonString(report.View);
  // Zero is a real window offset, so absence is marked by a negative value.
  if (report.WindowOffset >= 0) line += ",\"window\":" + std::to_string(report.WindowOffset);
  return line + "}\n";
}

// A script of 45 bytes at 120, blanked as X in category 3, reads "a.html: block at 120 (45 bytes)
// blanked: X, category 3".
std::string HumanLine(std::string_view file, const BlockReport& report) {
  std::string line = TextName(file);
  line += ": block at " + std::to_string(report.Offset) + " (" + std::to_string(report.Length) + " bytes";
  if (report.Carrier != CarrierKind::Script) line += ", " + std::string(CarrierName(report.Carrier));
  line += ") ";
  switch (report.Action) {
    case BlockAction::Removed:
      line += "removed by policy";
      break;
    case BlockAction::Blanked:
      line += "blanked: " + report.Name;
      break;
    case BlockAction::TooLarge:
      // Leaves early with its own line feed, since a block left unscanned has no category, label
      // or view to add.
      line += "too-large: not scanned (20480 bytes or more)\n";
      return line;
  }
  line += ", category " + std::to_string(report.Category);
  if (!report.Label.empty()) line += " " + report.Label;
  if (!report.View.empty() && report.View != "raw") line += ", " + report.View + " view";
  if (report.WindowOffset >= 0) line += ", in the window at " + std::to_string(report.WindowOffset);
  line += "\n";
  return line;
}

namespace {

// Each limit's option, the value in force and what its hit means, in one place.
struct LimitText {
  // Members of DocumentLimits come in two widths; each entry sets one pointer and leaves the other
  // null, which is how LimitLine picks the field to read.
  uint64_t DocumentLimits::*Wide = nullptr;
  uint32_t DocumentLimits::*Narrow = nullptr;
  std::string_view Before, After;
};

const LimitText& TextOf(LimitKind kind) {
  static const LimitText kTexts[] = {
      {&DocumentLimits::MaxDocumentBytes, nullptr, "larger than ", " bytes: not scanned"},
      {nullptr, &DocumentLimits::MaxDepth, "elements nested more than ",
       " deep: deeper ones are counted, their namespaces and scripts still followed"},
      {nullptr, &DocumentLimits::MaxAttributes, "a tag with more than ",
       " attributes: the rest are ignored but for handlers and URLs"},
      {nullptr, &DocumentLimits::MaxSrcdocDepth, "srcdoc frames nested more than ",
       " deep: the deeper ones are blanked unscanned"},
  };
  // The kind's numeric value is the index, so the table must keep the order of LimitKind and gain
  // an entry with each new kind.
  return kTexts[static_cast<size_t>(kind)];
}

}  // namespace

std::string LimitLine(std::string_view file, LimitKind kind, const DocumentLimits& limits, bool json,
                      std::string_view setting) {
  const LimitText& text = TextOf(kind);
  const uint64_t value = text.Wide ? limits.*text.Wide : limits.*text.Narrow;
  if (json) {
    // "--max-depth" is cut at index 2 to "max-depth". A setting that is empty or all dashes finds
    // no such index; the minimum then yields an empty name where substr would throw.
    const std::string_view name = setting.substr(std::min(setting.find_first_not_of('-'), setting.size()));
    return "{" + FileFields(file) + ",\"limit\":" + JsonString(name) + ",\"value\":" + std::to_string(value) + "}\n";
  }
  return TextName(file) + ": limit " + std::string(setting) + ": " + std::string(text.Before) + std::to_string(value) +
         std::string(text.After) + "\n";
}

std::string SkippedLine(std::string_view file, std::string_view type, bool json) {
  if (json) return "{" + FileFields(file) + ",\"skipped\":\"binary\",\"type\":" + JsonString(type) + "}\n";
  return TextName(file) + ": skipped: binary (" + std::string(type) + "), not scanned\n";
}

std::string SummaryLine(const RunTotals& totals) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", totals.Seconds);
  // Only exactly one takes the singular, so zero reads "0 files".
  auto count = [](uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  std::string line = count(totals.Files, "file", "files") + ", " +
                     count(totals.Blocks, "block", "blocks") + ", " + count(totals.Bytes, "byte", "bytes") + ", " +
                     std::to_string(totals.Found) + " found, " + std::to_string(totals.TooLarge) + " too large, " +
                     seconds + " seconds";
  // Skipped files and errors appear only when there are some; the found and too-large counts are
  // printed even at zero.
  if (totals.Skipped > 0) line += ", " + std::to_string(totals.Skipped) + " skipped";
  if (totals.Errors > 0) line += ", " + count(totals.Errors, "error", "errors");
  return line + "\n";
}

}  // namespace zema::host

#include "carriers/char_refs.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "text/utf_text.h"

namespace zema::host {
namespace {

struct NamedReference {
  std::string_view Name;
  std::string_view Text;
};

constexpr NamedReference kNamed[] = {
#include "carriers/entity_table.inc"
};
constexpr size_t kLongestName = 32;  // "CounterClockwiseContourIntegral;"

// What a numeric reference to 0x80..0x9F stands for: the windows-1252 character of that byte.
constexpr uint16_t kC1Replacements[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const NamedReference* FindNamed(std::string_view name) {
  auto at = std::lower_bound(std::begin(kNamed), std::end(kNamed), name,
                             [](const NamedReference& entry, std::string_view key) { return entry.Name < key; });
  return at != std::end(kNamed) && at->Name == name ? at : nullptr;
}

// A numeric reference at raw[i] == '#'. Returns the characters consumed after the '&' (0: not one).
size_t DecodeNumeric(std::string_view raw, size_t i, std::string& out) {
  size_t j = i + 1;
  const bool hex = j < raw.size() && (raw[j] == 'x' || raw[j] == 'X');
  if (hex) ++j;
  const size_t digits = j;
  uint32_t value = 0;
  for (; j < raw.size(); ++j) {
    int digit = hex ? HexValue(raw[j]) : (raw[j] >= '0' && raw[j] <= '9' ? raw[j] - '0' : -1);
    if (digit < 0) break;
    value = std::min<uint32_t>(value * (hex ? 16 : 10) + static_cast<uint32_t>(digit), 0x110000);  // saturates
  }
  if (j == digits) return 0;  // "&#" or "&#x" with no digits stays text
  if (j < raw.size() && raw[j] == ';') ++j;
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = 0xFFFD;
  else if (value >= 0x80 && value <= 0x9F) value = kC1Replacements[value - 0x80];
  AppendUtf8(out, value);
  return j - i;
}

// A named reference at raw[i], the first character after '&'. Returns the characters consumed.
size_t DecodeNamed(std::string_view raw, size_t i, RefContext context, std::string& out) {
  size_t run = i;
  while (run < raw.size() && run - i < kLongestName && IsAlnum(raw[run])) ++run;
  // The longest name that matches: the whole run with its ';', else the longest legacy prefix.
  for (size_t end = run + (run < raw.size() && raw[run] == ';' ? 1 : 0); end > i; --end) {
    if (end == run + 1 || raw[end - 1] != ';') {
      const NamedReference* found = FindNamed(raw.substr(i, end - i));
      if (!found) continue;
      if (context == RefContext::Attribute && raw[end - 1] != ';' && end < raw.size() &&
          (IsAlnum(raw[end]) || raw[end] == '=')) {
        return 0;  // legacy form inside a URL's query: kept as written
      }
      out += found->Text;
      return end - i;
    }
  }
  return 0;
}

}  // namespace

void AppendUtf8(std::string& out, uint32_t codePoint) {
  char bytes[4];
  out.append(bytes, text::EncodeUtf8(codePoint, bytes));
}

std::string DecodeCharacterReferences(std::string_view raw, RefContext context) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size();) {
    // The bytes up to the next one that may change, in one append.
    size_t plain = i;
    while (plain < raw.size() && raw[plain] != '&' && raw[plain] != '\r' && raw[plain] != '\0') ++plain;
    out.append(raw, i, plain - i);
    if ((i = plain) == raw.size()) break;
    const char c = raw[i];
    if (c == '&' && i + 1 < raw.size()) {
      size_t used = raw[i + 1] == '#' ? DecodeNumeric(raw, i + 1, out) : DecodeNamed(raw, i + 1, context, out);
      if (used > 0) {
        i += 1 + used;
        continue;
      }
    }
    if (c == '\r') {
      out += '\n';
      i += (i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (c == '\0') {
      AppendUtf8(out, 0xFFFD);
    } else {
      out += c;
    }
    ++i;
  }
  return out;
}

}  // namespace zema::host

// Reads the flat JSON objects zema-scan prints, one a line: string values (escapes decoded), numbers
// and booleans, kept as text by key.
#pragma once

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace zema::host::tests {

using JsonObject = std::map<std::string, std::string>;

// Consumes one quoted string from the front of text, leaving the view just past the closing quote
// so that ParseJsonObject can go on from there. It returns false when the opening or closing quote
// is missing or an escape is cut short; text and out may then be partly changed, so callers must
// give up on the line.
inline bool TakeJsonString(std::string_view& text, std::string& out) {
  if (text.empty() || text[0] != '"') return false;
  text.remove_prefix(1);
  out.clear();
  while (!text.empty() && text[0] != '"') {
    char c = text[0];
    text.remove_prefix(1);
    if (c != '\\') {
      out += c;
      continue;
    }
    if (text.empty()) return false;
    char e = text[0];
    text.remove_prefix(1);
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'u': {
        if (text.size() < 4) return false;
        unsigned code = std::stoul(std::string(text.substr(0, 4)), nullptr, 16);
        text.remove_prefix(4);
        if (code < 0x80) {
          out += static_cast<char>(code);
        } else if (code < 0x800) {
          out += static_cast<char>(0xC0 | (code >> 6));
          out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
          out += static_cast<char>(0xE0 | (code >> 12));
          out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (code & 0x3F));
        }
        break;
      }
      // Covers the escapes that stand for themselves, such as the quote and the backslash.
      default: out += e; break;
    }
  }
  if (text.empty()) return false;
  text.remove_prefix(1);
  return true;
}

// One object; nothing when the line is not a flat object.
inline std::optional<JsonObject> ParseJsonObject(std::string_view text) {
  JsonObject object;
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') return std::nullopt;
  text = text.substr(1, text.size() - 2);
  while (!text.empty()) {
    std::string key, value;
    if (!TakeJsonString(text, key) || text.empty() || text[0] != ':') return std::nullopt;
    text.remove_prefix(1);
    if (!text.empty() && text[0] == '"') {
      if (!TakeJsonString(text, value)) return std::nullopt;
    } else {
      // An unquoted value runs to the next comma, or to the end of the object when there is none.
      size_t end = text.find(',');
      value = std::string(text.substr(0, end));
      // Brackets, braces or quotes here mean a nested or malformed value, which the flat text map
      // cannot hold.
      if (value.empty() || value.find_first_of("{}[]\"") != std::string::npos) return std::nullopt;
      text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    }
    // A repeated key fails the parse, so a field printed twice does not pass unnoticed.
    if (!object.emplace(key, value).second) return std::nullopt;
    if (!text.empty()) {
      if (text[0] != ',') return std::nullopt;
      text.remove_prefix(1);
    }
  }
  return object;
}

inline std::vector<JsonObject> ParseJsonLines(const std::string& out) {
  std::vector<JsonObject> objects;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    // A line that does not parse is kept whole under the key "unparsed". The number of objects
    // thus equals the number of lines, and a failing test can show the text.
    if (auto object = ParseJsonObject(line)) objects.push_back(std::move(*object));
    else objects.push_back({{"unparsed", line}});
  }
  return objects;
}

}  // namespace zema::host::tests

#include "document/charset_prescan.h"

#include <string_view>
#include <vector>

namespace zema::host {
namespace {

constexpr size_t kPrescanBytes = 1024;

bool IsSpace(uint8_t c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }
bool IsAlpha(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Lower(uint8_t c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

// The prescan's cursor over the first bytes of the page.
class Cursor {
 public:
  explicit Cursor(std::span<const uint8_t> page) : Page_(page.first(std::min(page.size(), kPrescanBytes))) {}

  [[nodiscard]] bool AtEnd() const { return At_ >= Page_.size(); }
  [[nodiscard]] uint8_t Peek(size_t ahead = 0) const { return At_ + ahead < Page_.size() ? Page_[At_ + ahead] : 0; }
  void Advance(size_t n = 1) { At_ += n; }

  [[nodiscard]] bool StartsWithNoCase(std::string_view text) const {
    if (At_ + text.size() > Page_.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
      if (Lower(Page_[At_ + i]) != text[i]) return false;
    return true;
  }
  // Moves past the next occurrence of text (from ahead bytes on); false when there is none.
  bool SkipPast(std::string_view text, size_t ahead = 0) {
    const std::string_view rest(reinterpret_cast<const char*>(Page_.data()), Page_.size());
    const size_t found = At_ + ahead > rest.size() ? std::string_view::npos : rest.find(text, At_ + ahead);
    if (found == std::string_view::npos) return false;
    At_ = found + text.size();
    return true;
  }

  // The standard's "get an attribute": false when there is none (at '>' or the end).
  bool Attribute(std::string& name, std::string& value) {
    name.clear();
    value.clear();
    while (!AtEnd() && (IsSpace(Peek()) || Peek() == '/')) Advance();
    if (AtEnd() || Peek() == '>') return false;
    for (;; Advance()) {
      if (AtEnd()) return false;
      const uint8_t c = Peek();
      if (c == '=' && !name.empty()) {
        Advance();
        return Value(value);
      }
      if (IsSpace(c)) break;
      if (c == '/' || c == '>') return true;
      name += Lower(c);
    }
    while (!AtEnd() && IsSpace(Peek())) Advance();
    if (AtEnd()) return false;
    if (Peek() != '=') return true;
    Advance();
    return Value(value);
  }

 private:
  bool Value(std::string& value) {
    while (!AtEnd() && IsSpace(Peek())) Advance();
    if (AtEnd()) return false;
    const uint8_t quote = Peek();
    if (quote == '"' || quote == '\'') {
      for (Advance(); !AtEnd(); Advance()) {
        if (Peek() == quote) {
          Advance();
          return true;
        }
        value += Lower(Peek());
      }
      return false;
    }
    if (quote == '>') return true;
    for (; !AtEnd(); Advance()) {
      if (IsSpace(Peek()) || Peek() == '>') return true;
      value += Lower(Peek());
    }
    return false;
  }

  std::span<const uint8_t> Page_;
  size_t At_ = 0;
};

// The standard's "extract a character encoding from a meta element" on a content value (lower case).
std::optional<std::string> CharsetInContent(std::string_view content) {
  size_t at = 0;
  for (;;) {
    const size_t found = content.find("charset", at);
    if (found == std::string_view::npos) return std::nullopt;
    at = found + 7;
    while (at < content.size() && IsSpace(static_cast<uint8_t>(content[at]))) ++at;
    if (at < content.size() && content[at] == '=') break;
  }
  ++at;
  while (at < content.size() && IsSpace(static_cast<uint8_t>(content[at]))) ++at;
  if (at >= content.size()) return std::nullopt;
  if (content[at] == '"' || content[at] == '\'') {
    const size_t close = content.find(content[at], at + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(content.substr(at + 1, close - at - 1));
  }
  size_t end = at;
  while (end < content.size() && !IsSpace(static_cast<uint8_t>(content[end])) && content[end] != ';') ++end;
  return std::string(content.substr(at, end - at));
}

// A <meta> tag's attributes; the encoding they declare, when they declare one.
std::optional<WebEncoding> MetaEncoding(Cursor& cursor) {
  std::vector<std::string> seen;
  std::string name, value;
  bool gotPragma = false;
  std::optional<bool> needPragma;
  std::optional<WebEncoding> charset;
  while (cursor.Attribute(name, value)) {
    bool repeated = false;
    for (const std::string& earlier : seen) repeated = repeated || earlier == name;
    if (repeated) continue;
    seen.push_back(name);
    if (name == "http-equiv") {
      gotPragma = gotPragma || value == "content-type";
    } else if (name == "content" && !charset) {
      if (std::optional<std::string> label = CharsetInContent(value)) {
        charset = EncodingForLabel(*label);
        needPragma = true;
      }
    } else if (name == "charset") {
      charset = EncodingForLabel(value);
      needPragma = false;
    }
  }
  if (!needPragma || (*needPragma && !gotPragma) || !charset) return std::nullopt;
  if (charset->Reading == EncodingReading::Utf16Le || charset->Reading == EncodingReading::Utf16Be)
    return EncodingForLabel("utf-8");
  if (charset->Name == "x-user-defined") return EncodingForLabel("windows-1252");
  return charset;
}

}  // namespace

std::optional<WebEncoding> PrescanHtmlEncoding(std::span<const uint8_t> page) {
  Cursor cursor(page);
  std::string name, value;
  while (!cursor.AtEnd()) {
    if (cursor.StartsWithNoCase("<!--")) {
      // The "-->" may share the comment opener's dashes: "<!-->" ends at once.
      if (!cursor.SkipPast("-->", 2)) return std::nullopt;
      continue;
    }
    if (cursor.StartsWithNoCase("<meta") && (IsSpace(cursor.Peek(5)) || cursor.Peek(5) == '/')) {
      cursor.Advance(6);
      if (std::optional<WebEncoding> encoding = MetaEncoding(cursor)) return encoding;
      continue;
    }
    const bool endTag = cursor.Peek() == '<' && cursor.Peek(1) == '/';
    if (cursor.Peek() == '<' && (IsAlpha(cursor.Peek(1)) || (endTag && IsAlpha(cursor.Peek(2))))) {
      cursor.Advance(endTag ? 2 : 1);
      while (!cursor.AtEnd() && !IsSpace(cursor.Peek()) && cursor.Peek() != '>') cursor.Advance();
      while (cursor.Attribute(name, value)) {
      }
      continue;
    }
    if (cursor.Peek() == '<' && (cursor.Peek(1) == '!' || cursor.Peek(1) == '/' || cursor.Peek(1) == '?')) {
      if (!cursor.SkipPast(">")) return std::nullopt;
      continue;
    }
    cursor.Advance();
  }
  return std::nullopt;
}

std::optional<WebEncoding> XmlDeclaredEncoding(std::span<const uint8_t> document) {
  const std::string_view text(reinterpret_cast<const char*>(document.data()), std::min(document.size(), kPrescanBytes));
  if (text.substr(0, 5) != "<?xml" || text.size() < 6 || !IsSpace(static_cast<uint8_t>(text[5]))) return std::nullopt;
  const std::string_view declaration = text.substr(0, text.find("?>"));
  size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return std::nullopt;
  at += 8;
  while (at < declaration.size() && IsSpace(static_cast<uint8_t>(declaration[at]))) ++at;
  if (at >= declaration.size() || declaration[at] != '=') return std::nullopt;
  ++at;
  while (at < declaration.size() && IsSpace(static_cast<uint8_t>(declaration[at]))) ++at;
  if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return std::nullopt;
  const size_t close = declaration.find(declaration[at], at + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return EncodingForLabel(declaration.substr(at + 1, close - at - 1));
}

}  // namespace zema::host

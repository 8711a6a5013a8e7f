/*
 * Decides which script types and attributes can hold script, and extracts the text that
 * javascript: and data: URLs carry. Both URL readers match the scheme on the raw value first, then
 * strip it, cut the scheme off and percent-decode the rest. Nothing here keeps state between
 * calls, and a value of the wrong kind gives an empty result, not an error.
 */
#include "carriers/carrier_rules.h"

#include <algorithm>
#include <array>
#include <utility>

#include "document/ascii_text.h"
#include "document/document_class.h"

namespace zema::host {
namespace {

bool IsAsciiWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string LowerTrimmed(std::string_view text) { return AsciiLower(TrimAsciiWhitespace(text)); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    int high, low;
    // A '%' without two hex digits behind it is kept as it stands, so "100%" survives. "%41" gives
    // 4 * 16 + 1 = 65, 'A'. The output is not decoded again: "%2541" ends as "%41".
    if (text[i] == '%' && i + 2 < text.size() && (high = HexValue(text[i + 1])) >= 0 &&
        (low = HexValue(text[i + 2])) >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// What the URL parser keeps of an attribute's value before it reads the scheme.
std::string StrippedUrl(std::string_view url) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
  // blanks.
  auto isC0OrSpace = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!url.empty() && isC0OrSpace(url.front())) url.remove_prefix(1);
  while (!url.empty() && isC0OrSpace(url.back())) url.remove_suffix(1);
  std::string out;
  out.reserve(url.size());
  for (char c : url) {
    // Tabs and line breaks go wherever they stand, while spaces inside the URL stay. HasUrlScheme
    // skips the same characters, and the two must agree.
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// Forgiving base64 as fetch decodes data: URLs: whitespace ignored, up to two '=' of padding.
std::optional<std::string> ForgivingBase64(std::string_view text) {
  std::string data;
  for (char c : text) {
    if (!IsAsciiWhitespace(c)) data += c;
  }
  // Padding is removed only when it completes a group of four. "YQ==" and "YQ" both decode, but
  // "YQ=" keeps its '=' and fails in the loop below.
  if (data.size() % 4 == 0 && !data.empty() && data.back() == '=') {
    data.pop_back();
    if (!data.empty() && data.back() == '=') data.pop_back();
  }
  // One leftover character holds 6 bits, too few for a byte.
  if (data.size() % 4 == 1) return std::nullopt;
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : data) {
    int value;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    else if (c >= '0' && c <= '9') value = c - '0' + 52;
    else if (c == '+') value = 62;
    else if (c == '/') value = 63;
    else return std::nullopt;
    // Four characters fill 24 bits, which leave as three bytes: "YWJj" has the values 24, 22, 9
    // and 35, together 0x616263, "abc".
    bits = bits << 6 | static_cast<uint32_t>(value);
    if (++count == 4) {
      out += static_cast<char>(bits >> 16);
      out += static_cast<char>(bits >> 8);
      out += static_cast<char>(bits);
      bits = 0;
      count = 0;
    }
  }
  // Three leftover characters hold 18 bits, two bytes and 2 spare bits; two hold 12, one byte and
  // 4 spare bits. The spare bits are dropped unchecked.
  if (count == 3) {
    out += static_cast<char>(bits >> 10);
    out += static_cast<char>(bits >> 2);
  } else if (count == 2) {
    out += static_cast<char>(bits >> 4);
  }
  return out;
}

}  // namespace

// The cut comes before the trim, so a blank in front of the ';' goes too.
std::string NormalizeMimeType(std::string_view type) { return LowerTrimmed(type.substr(0, type.find(';'))); }

// The language attribute counts only when there is no type attribute. A type that is present but
// empty returns true whatever the language says.
bool IsScriptType(const std::string* type, const std::string* language, const MimeTypeFilter& accepts) {
  std::string essence;
  if (type && !type->empty()) {
    essence = LowerTrimmed(*type);
  } else if (!type && language && !language->empty()) {
    essence = LowerTrimmed("text/" + *language);
  } else {
    return true;  // no type at all: a classic script
  }
  // Compared before parameters are cut, so "module;x" does not match here.
  if (essence == "module") return true;
  essence = NormalizeMimeType(essence);
  if (IsJavaScriptMimeType(essence)) return true;
  // The filter is asked last and never sees an empty type; an unset filter accepts nothing.
  return !essence.empty() && accepts && accepts(essence);
}

// The comparison is case-sensitive, so names must come in lower case. "on" alone is no handler,
// but any longer name that starts with it is.
bool IsEventHandlerName(std::string_view name) { return name.size() > 2 && name.substr(0, 2) == "on"; }

bool IsUrlAttributeName(std::string_view name) {
  return name == "href" || name == "src" || name == "action" || name == "formaction" || name == "data" ||
         name == "xlink:href";
}

// The scheme must be given in lower case with its colon. For "javascript:", a value such as "
// Java, tab, Script:x" without the commas and inner spaces matches, because blanks are skipped in
// front and tabs and line breaks before each letter.
bool HasUrlScheme(std::string_view url, std::string_view scheme) {
  size_t at = 0;
  while (at < url.size() && static_cast<unsigned char>(url[at]) <= 0x20) ++at;
  for (const char want : scheme) {
    while (at < url.size() && (url[at] == '\t' || url[at] == '\n' || url[at] == '\r')) ++at;
    if (at == url.size() || AsciiLower(url[at]) != want) return false;
    ++at;
  }
  return true;
}

bool AnimatesHref(std::string_view attributeName) {
  // Matched as loosely as any engine might: blanks around it and any case.
  const std::string name = LowerTrimmed(attributeName);
  return name == "href" || name == "xlink:href";
}

std::vector<std::string> AnimatedJavaScriptSources(std::string_view attribute, std::string_view value) {
  std::vector<std::string> sources;
  if (attribute != "values" && attribute != "to" && attribute != "from") return sources;
  while (true) {
    // Only values is a list. "javascript:a();b()" in to gives the one source "a();b()"; in values
    // it is split, and only "a()" has the scheme.
    const size_t semicolon = attribute == "values" ? value.find(';') : std::string_view::npos;
    if (auto source = JavaScriptUrlSource(value.substr(0, semicolon))) sources.push_back(std::move(*source));
    if (semicolon == std::string_view::npos) break;
    value.remove_prefix(semicolon + 1);
  }
  return sources;
}

// Looks at the name alone: href answers true for every link, so the value still needs its own
// check.
bool MayCarryScript(std::string_view name) {
  return IsEventHandlerName(name) || IsUrlAttributeName(name) || name == "srcdoc" || name == "attributename" ||
         name == "values" || name == "to" || name == "from" || name == "http-equiv" || name == "content";
}

std::optional<std::string> JavaScriptUrlSource(std::string_view url) {
  constexpr std::string_view kScheme = "javascript:";
  if (!HasUrlScheme(url, kScheme)) return std::nullopt;  // most URLs: nothing copied
  std::string stripped = StrippedUrl(url);
  // After a scheme match the stripped text is at least as long as the scheme, so substr stays in
  // range. Decoding comes after stripping, so a line break written as %0A stays in the source
  // while a raw one is gone.
  return PercentDecode(std::string_view(stripped).substr(kScheme.size()));
}

std::optional<std::string> DataUrlBody(std::string_view url) {
  std::optional<DataUrl> parsed = ParseDataUrl(url);
  if (!parsed) return std::nullopt;
  return std::move(parsed->Body);
}

std::optional<DataUrl> ParseDataUrl(std::string_view url) {
  constexpr std::string_view kScheme = "data:";
  if (!HasUrlScheme(url, kScheme)) return std::nullopt;
  std::string stripped = StrippedUrl(url);
  std::string_view rest = std::string_view(stripped).substr(kScheme.size());
  rest = rest.substr(0, rest.find('#'));  // the fragment is not part of the data
  const size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  // Lowering covers the whole head, so a charset value comes out in lower case too.
  std::string type = LowerTrimmed(rest.substr(0, comma));
  // The '#' and ',' were looked for before decoding, so %23 and %2C remain part of the body.
  std::string body = PercentDecode(rest.substr(comma + 1));
  DataUrl out;
  // ";base64" at the end of the type, spaces allowed before the word.
  std::string_view head = type;
  bool base64 = false;
  if (head.size() >= 6 && head.substr(head.size() - 6) == "base64") {
    std::string_view before = head.substr(0, head.size() - 6);
    while (!before.empty() && before.back() == ' ') before.remove_suffix(1);
    // The word counts only behind a ';'. "text/html; base64" leaves the head "text/html", while
    // "text/base64" is an ordinary type with a plain body.
    if (!before.empty() && before.back() == ';') {
      base64 = true;
      head = before.substr(0, before.size() - 1);
    }
  }
  if (base64) {
    // The body is already percent-decoded, so padding written as %3D works. One bad character
    // rejects the whole URL.
    std::optional<std::string> decoded = ForgivingBase64(body);
    if (!decoded) return std::nullopt;
    out.Body = std::move(*decoded);
  } else {
    out.Body = std::move(body);
  }
  // The type's parameters: charset is the one that changes how the body reads.
  const size_t semicolon = head.find(';');
  out.MediaType = NormalizeMimeType(head.substr(0, semicolon));
  if (out.MediaType.find('/') == std::string::npos) {
    out.MediaType = "text/plain";  // none, or not a type: fetch takes plain text and drops the parameters
    return out;
  }
  // Each round takes one parameter off the front, and the first charset ends the loop, so later
  // ones are ignored.
  for (std::string_view params = semicolon == std::string_view::npos ? std::string_view() : head.substr(semicolon + 1);
       !params.empty();) {
    const size_t end = params.find(';');
    std::string_view param = params.substr(0, end);
    params = end == std::string_view::npos ? std::string_view() : params.substr(end + 1);
    while (!param.empty() && IsAsciiWhitespace(param.front())) param.remove_prefix(1);
    // substr clips at the end, so a parameter shorter than the eight characters simply differs.
    if (param.substr(0, 8) != "charset=") continue;
    std::string_view value = param.substr(8);
    while (!value.empty() && IsAsciiWhitespace(value.back())) value.remove_suffix(1);
    // The size check keeps a lone quote from being taken as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    out.Charset = std::string(value);
    break;
  }
  return out;
}

}  // namespace zema::host

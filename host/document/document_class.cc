/*
 * Turns a declared media type, a file name and a document's first bytes into one DocumentClass.
 * ClassifyDocument drives it: ParseMediaType splits the type into essence and charset, the essence
 * picks the kind, and the file name is asked only when the essence picks none. The encoding is
 * settled separately, from a byte-order mark or else through EncodingOfLabel. The lookup tables
 * are constant and compared exactly, in lower case, so text has to be lowered before it reaches
 * them.
 */
#include "document/document_class.h"

#include <algorithm>
#include <array>

#include "document/ascii_text.h"

namespace zema::host {
namespace {

// The size test has to come first: with a suffix longer than the text the subtraction would wrap
// and substr would throw.
bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Types that say only "bytes": senders use them for anything, so they declare nothing.
bool IsGenericBinary(std::string_view essence) {
  // The empty essence is not in this table; ClassifyDocument tests for it separately.
  static constexpr std::array<std::string_view, 5> kGeneric = {
      "application/octet-stream", "binary/octet-stream", "application/unknown", "unknown/unknown",
      "application/force-download"};
  return std::find(kGeneric.begin(), kGeneric.end(), essence) != kGeneric.end();
}

// The kind a media type declares, or NotScanned for a type that declares something else (text/plain,
// image/png). Every XML type a browser renders as a document is read for its scripts.
DocumentKind KindOfType(std::string_view essence) {
  if (essence == "text/html") return DocumentKind::Html;
  if (IsJavaScriptMimeType(essence)) return DocumentKind::Script;
  // Tested before the "+xml" suffix below, which image/svg+xml also ends with and which would make
  // it Xml.
  if (essence == "image/svg+xml") return DocumentKind::Svg;
  if (essence == "application/xhtml+xml" || essence == "text/xml" || essence == "application/xml" ||
      EndsWith(essence, "+xml"))
    return DocumentKind::Xml;
  return DocumentKind::NotScanned;
}

// The kind a file name declares; NotScanned for any other name, which declares nothing.
DocumentKind KindOfName(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  // The directory goes first so that a dot in it is not taken for the extension: "site.js/readme"
  // declares nothing, while "C:\mail\Page.HTM" leaves "Page.HTM" and gives Html.
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const size_t dot = name.rfind('.');
  // A name whose only dot leads it, such as ".html", has no extension. Only the last dot counts,
  // so "page.html.gz" is looked up as "gz" and not found.
  if (dot == std::string_view::npos || dot == 0) return DocumentKind::NotScanned;
  const std::string ext = AsciiLower(name.substr(dot + 1));
  struct Extension {
    std::string_view Ext;
    DocumentKind Kind;
  };
  static constexpr std::array<Extension, 10> kExtensions = {{{"html", DocumentKind::Html},
                                                             {"htm", DocumentKind::Html},
                                                             {"shtml", DocumentKind::Html},
                                                             {"xhtml", DocumentKind::Xml},
                                                             {"xht", DocumentKind::Xml},
                                                             {"xml", DocumentKind::Xml},
                                                             {"svg", DocumentKind::Svg},
                                                             {"js", DocumentKind::Script},
                                                             {"mjs", DocumentKind::Script},
                                                             {"cjs", DocumentKind::Script}}};
  for (const Extension& known : kExtensions)
    if (ext == known.Ext) return known.Kind;
  return DocumentKind::NotScanned;
}

}  // namespace

MediaType ParseMediaType(std::string_view text) {
  MediaType type;
  const size_t semicolon = text.find(';');
  type.Essence = AsciiLower(TrimAsciiWhitespace(text.substr(0, semicolon)));
  if (semicolon == std::string_view::npos) return type;
  std::string_view rest = text.substr(semicolon + 1);
  while (!rest.empty()) {
    size_t end = rest.find(';');
    std::string_view parameter = rest.substr(0, end);
    // Without the npos case, end + 1 would wrap to 0, rest would stay as it was and the loop would
    // never end.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const size_t equals = parameter.find('=');
    if (equals == std::string_view::npos || AsciiLower(TrimAsciiWhitespace(parameter.substr(0, equals))) != "charset") continue;
    std::string_view value = TrimAsciiWhitespace(parameter.substr(equals + 1));
    // The size test keeps a lone quote from counting as both ends, where size() - 2 would wrap.
    // Whitespace is trimmed again inside the quotes, so Charset=" UTF-16 " gives "utf-16".
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    type.Charset = AsciiLower(TrimAsciiWhitespace(value));
    break;  // the first charset counts
  }
  return type;
}

// The match is exact, so an essence with capitals or parameters still attached is not recognised.
bool IsJavaScriptMimeType(std::string_view essence) {
  static constexpr std::array<std::string_view, 16> kTypes = {
      "application/ecmascript", "application/javascript", "application/x-ecmascript", "application/x-javascript",
      "text/ecmascript",        "text/javascript",        "text/javascript1.0",       "text/javascript1.1",
      "text/javascript1.2",     "text/javascript1.3",     "text/javascript1.4",       "text/javascript1.5",
      "text/jscript",           "text/livescript",        "text/x-ecmascript",        "text/x-javascript"};
  return std::find(kTypes.begin(), kTypes.end(), essence) != kTypes.end();
}

TextEncoding EncodingOfLabel(std::string_view label) {
  static constexpr std::array<std::string_view, 7> kLittle = {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode",
                                                              "unicodefeff", "utf-16", "utf-16le"};
  static constexpr std::array<std::string_view, 2> kBig = {"unicodefffe", "utf-16be"};
  // Trims and lowers the label itself, so it also takes labels that did not come through
  // ParseMediaType. An empty label matches neither table and gives Bytes.
  const std::string lower = AsciiLower(TrimAsciiWhitespace(label));
  if (std::find(kLittle.begin(), kLittle.end(), lower) != kLittle.end()) return TextEncoding::Utf16Le;
  if (std::find(kBig.begin(), kBig.end(), lower) != kBig.end()) return TextEncoding::Utf16Be;
  return TextEncoding::Bytes;
}

DocumentClass ClassifyDocument(const DocumentFacts& facts) {
  DocumentClass result;
  const MediaType type = ParseMediaType(facts.MediaType);
  result.Charset = type.Charset;
  // The type decides when it names a page or a script; a name can still declare one when the type does
  // not (mail attachments come as application/octet-stream or text/plain), since whoever opens the
  // file opens it by its name.
  DocumentKind kind = KindOfType(type.Essence);
  // A name never overrides a type that gave a kind: text/html named "a.js" stays Html, but
  // text/plain named "a.js" becomes Script.
  if (kind == DocumentKind::NotScanned) kind = KindOfName(facts.FileName);
  if (kind != DocumentKind::NotScanned) {
    result.Kind = kind;
  } else if (type.Essence.empty() || IsGenericBinary(type.Essence)) {
    // With no type and the name "photo.png" this branch is taken, because that name declares
    // nothing; the page reading is then provisional, and SniffBinary tells the caller so.
    result.Kind = DocumentKind::Html;
    result.SniffBinary = true;
  } else {
    result.Kind = DocumentKind::NotScanned;
  }
  // A byte-order mark overrides the label, as it does in browsers.
  const std::span<const uint8_t> head = facts.Head;
  // With a label of utf-16be, a head of FF FE still gives Utf16Le. The UTF-8 mark needs its own
  // branch although it yields the default value, since otherwise a utf-16 label would win over it.
  // Charset keeps the declared label either way, so it can disagree with Encoding.
  if (head.size() >= 2 && head[0] == 0xFF && head[1] == 0xFE) result.Encoding = TextEncoding::Utf16Le;
  else if (head.size() >= 2 && head[0] == 0xFE && head[1] == 0xFF) result.Encoding = TextEncoding::Utf16Be;
  else if (head.size() >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) result.Encoding = TextEncoding::Bytes;
  else result.Encoding = EncodingOfLabel(result.Charset);
  return result;
}

std::string_view DocumentKindName(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::Html: return "html";
    case DocumentKind::Xml: return "xml";
    case DocumentKind::Svg: return "svg";
    case DocumentKind::Script: return "script";
    case DocumentKind::NotScanned: return "not-scanned";
  }
  // Reached only by a value outside the enumerators. The switch has no default, which lets
  // compilers warn when a new kind is not given a name here.
  return "?";
}

}  // namespace zema::host

// What a document is, decided once for every front door from what the door knows of it: the media type
// it was declared with (parameters and charset included), its file name and, where the door has them,
// its first bytes. The answer is the kind of reading it gets and the encoding its text is in. A type or
// name that declares a page or a script is trusted whatever the bytes look like, since that is what the
// browser goes by; only a document nothing declares (or declares as generic binary) is sniffed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "document/document_text.h"

namespace zema::host {

// Xml stands for XHTML and every other XML document a browser renders (and whose scripts it runs).
enum class DocumentKind : uint8_t { Html, Xml, Svg, Script, NotScanned };

// What a front door knows of one document; each field may be empty.
struct DocumentFacts {
  DocumentFacts(std::string_view mediaType = {}, std::string_view fileName = {}, std::span<const uint8_t> head = {})
      : MediaType(mediaType), FileName(fileName), Head(head) {}
  std::string_view MediaType;     // a Content-Type value as sent: "text/html; charset=UTF-16"
  std::string_view FileName;      // a file's name or path, an attachment's name
  std::span<const uint8_t> Head;  // the document's first bytes, where the door has them
};

struct DocumentClass {
  DocumentKind Kind = DocumentKind::Html;
  TextEncoding Encoding = TextEncoding::Bytes;  // a byte-order mark first, then the charset label
  std::string Charset;                          // the declared label, lower case; empty when none
  // Nothing declared it a page or a script: it is scanned as a page unless its first bytes are a
  // format known to be binary.
  bool SniffBinary = false;

  // A document its door takes as this kind whatever it holds (zema-scan's --js): never sniffed.
  [[nodiscard]] static DocumentClass Declared(DocumentKind kind) {
    DocumentClass document;
    document.Kind = kind;
    return document;
  }
};

[[nodiscard]] DocumentClass ClassifyDocument(const DocumentFacts& facts);

// A media type's essence (type/subtype, lower case, whitespace trimmed) and its charset parameter
// (lower case, quotes removed). Both empty for an empty text.
struct MediaType {
  std::string Essence;
  std::string Charset;
};
[[nodiscard]] MediaType ParseMediaType(std::string_view text);

// The browser's JavaScript MIME types (which include the plug-in's own two); essence as ParseMediaType
// gives it.
[[nodiscard]] bool IsJavaScriptMimeType(std::string_view essence);

// The encoding a charset label names when it names UTF-16, as browsers read the labels; Bytes for
// every other label (UTF-8 and the legacy charsets are read a byte at a time).
[[nodiscard]] TextEncoding EncodingOfLabel(std::string_view label);

[[nodiscard]] std::string_view DocumentKindName(DocumentKind kind);

}  // namespace zema::host

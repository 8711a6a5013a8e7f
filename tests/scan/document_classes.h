// One table of how documents are classified, for the host library's test and for each front door's:
// every door must give the same kind, the same sniffing and the same encoding for these.
#pragma once

#include <string_view>

#include "document/document_class.h"

namespace zema::testing {

struct DocumentClassCase {
  std::string_view MediaType;
  std::string_view FileName;
  host::DocumentKind Kind;
  bool Sniff = false;
  host::TextEncoding Encoding = host::TextEncoding::Bytes;
};

using host::DocumentKind;
using host::TextEncoding;

inline constexpr DocumentClassCase kDocumentClassCases[] = {
    // The browser's JavaScript MIME types, the plug-in's own two among them, in any case and with
    // parameters.
    {"application/ecmascript", "", DocumentKind::Script},
    {"application/javascript", "", DocumentKind::Script},
    {"application/x-ecmascript", "", DocumentKind::Script},
    {"application/x-javascript", "", DocumentKind::Script},
    {"text/ecmascript", "", DocumentKind::Script},
    {"text/javascript", "", DocumentKind::Script},
    {"text/javascript1.0", "", DocumentKind::Script},
    {"text/javascript1.5", "", DocumentKind::Script},
    {"text/jscript", "", DocumentKind::Script},
    {"text/livescript", "", DocumentKind::Script},
    {"text/x-ecmascript", "", DocumentKind::Script},
    {"Text/X-JavaScript ; charset=UTF-8", "", DocumentKind::Script},
    {"text/javascript2.0", "", DocumentKind::NotScanned},
    // Pages and the XML documents browsers render.
    {"text/html", "", DocumentKind::Html},
    {" TEXT/HTML;charset=\"UTF-16LE\"", "", DocumentKind::Html, false, TextEncoding::Utf16Le},
    {"text/html; charset=utf-16", "", DocumentKind::Html, false, TextEncoding::Utf16Le},
    {"text/html; charset=UTF-16BE", "", DocumentKind::Html, false, TextEncoding::Utf16Be},
    {"text/html; charset=unicodeFFFE", "", DocumentKind::Html, false, TextEncoding::Utf16Be},
    {"text/html; charset=iso-8859-1", "", DocumentKind::Html},
    {"application/xhtml+xml", "", DocumentKind::Xml},
    {"text/xml", "", DocumentKind::Xml},
    {"application/xml", "", DocumentKind::Xml},
    {"application/rss+xml", "", DocumentKind::Xml},
    {"image/svg+xml", "", DocumentKind::Svg},
    // Other declared types are not scanned, unless a name declares a page or a script.
    {"text/plain", "", DocumentKind::NotScanned},
    {"image/png", "", DocumentKind::NotScanned},
    {"text/css", "", DocumentKind::NotScanned},
    {"text/plain", "invoice.HTML", DocumentKind::Html},
    {"image/png", "x.svg", DocumentKind::Svg},
    {"text/plain", "notes.txt", DocumentKind::NotScanned},
    {"text/html", "app.js", DocumentKind::Html},  // a type that declares a page wins over the name
    // Generic binary and missing types: the name decides, or the bytes are sniffed.
    {"application/octet-stream", "invoice.html", DocumentKind::Html},
    {"application/octet-stream", "page.htm", DocumentKind::Html},
    {"application/octet-stream", "page.shtml", DocumentKind::Html},
    {"application/octet-stream", "page.xhtml", DocumentKind::Xml},
    {"application/octet-stream", "page.xht", DocumentKind::Xml},
    {"application/octet-stream", "feed.xml", DocumentKind::Xml},
    {"application/octet-stream", "dir/app.JS", DocumentKind::Script},
    {"application/octet-stream", "mod.mjs", DocumentKind::Script},
    {"application/octet-stream", "mod.cjs", DocumentKind::Script},
    {"application/octet-stream", "", DocumentKind::Html, true},
    {"application/octet-stream", "archive.zip", DocumentKind::Html, true},
    {"binary/octet-stream", "", DocumentKind::Html, true},
    {"", "", DocumentKind::Html, true},
    {"", "README", DocumentKind::Html, true},
    {"", ".js", DocumentKind::Html, true},  // a hidden file, not an extension
    {"", "C:\\site\\index.html", DocumentKind::Html},
    {"", "picture.svg", DocumentKind::Svg},
};

}  // namespace zema::testing

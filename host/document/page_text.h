// The text of a page as the script finder and the XML reader read it, in the encoding a browser picks:
// a byte-order mark first, then the charset the door was told (a Content-Type's, a MIME part's,
// zema-scan's --charset), then what the page says of itself (the <meta> prescan for HTML, the XML
// declaration for XML). UTF-16 pages and pages in the encodings that are not read byte by byte (see
// encoding_labels.h) are read through a UTF-8 view whose offsets map back to the page's bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "carriers/script_carriers.h"
#include "document/document_text.h"
#include "document/encoding_labels.h"

namespace zema::host {

struct PageText {
  WebEncoding Chosen;  // "UTF-8" for a page nothing declares (HTML: read as bytes)
  bool Undeclared = false;  // no mark, label or declaration chose it: a browser may guess another
  TextEncoding Encoding = TextEncoding::Bytes;  // the width every blank is written in
  // The view is a conversion (iconv, or the replacement encoding): the page's own bytes are not what
  // the plug-in can read, so every carrier is processed as a copy of the view's text.
  bool Converted = false;
  bool HasView = false;  // false: the finder reads the page's bytes themselves (also when iconv had no
                         // converter for the encoding: read as bytes, as before there was one)
  ParserText View;

  // What the finder reads.
  [[nodiscard]] std::span<const uint8_t> Text(std::span<const uint8_t> page) const {
    if (!HasView) return page;
    return {reinterpret_cast<const uint8_t*>(View.Text.data()), View.Text.size()};
  }
};

// declared: a charset label ("" when the door knows none). xml: the document is read as XML, whose
// reader takes only UTF-8 (every other encoding is converted), and which names its encoding in its
// XML declaration rather than in a <meta>.
[[nodiscard]] PageText ReadPageText(std::span<const uint8_t> page, bool xml, std::string_view declared);

// Whether a page holds the escapes ISO-2022-JP switches its character sets with: a browser guessing the
// encoding of an undeclared page may take it for ISO-2022-JP, in which the escapes are no text.
[[nodiscard]] bool HasIso2022JpEscapes(std::span<const uint8_t> page);

// Carriers found in the view, moved to the page's bytes; on a converted page they become copies of
// the view's text.
void MapToPage(const PageText& text, std::vector<Carrier>& carriers);

// Decodes with glibc's iconv (name as iconv knows it) to UTF-8, a character at a time so that each keeps
// the offset of the first byte it came from (an escape sequence that switches a state belongs to the
// character after it); a byte that starts no character, and a character cut off at the end, become
// U+FFFD. Nothing when iconv has no converter of that name.
[[nodiscard]] std::optional<ParserText> DecodeWithIconv(std::span<const uint8_t> bytes, const char* name);

}  // namespace zema::host

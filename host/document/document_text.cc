/*
 * Converts between a document's own bytes and UTF-8. DecodeUtf16 builds the UTF-8 text together
 * with a table leading back to document offsets, and EncodeText goes the other way for text to be
 * written in. DetectEncoding looks at the byte-order mark alone, and DecodeUtf16 relies on its
 * caller for the byte order.
 */
#include "document/document_text.h"

#include <algorithm>

#include "text/utf_text.h"

namespace zema::host {
namespace {

void AppendUtf8(ParserText& out, char32_t codePoint, uint32_t documentOffset) {
  char buf[4];
  const size_t n = text::EncodeUtf8(codePoint, buf);
  out.Text.append(buf, n);
  // Every byte of one character maps to the character's first document byte, so a parser offset
  // always lands on a character boundary of the document.
  out.Offsets.insert(out.Offsets.end(), n, documentOffset);
}

}  // namespace

TextEncoding DetectEncoding(std::span<const uint8_t> bytes) {
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return TextEncoding::Utf16Le;
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return TextEncoding::Utf16Be;
  return TextEncoding::Bytes;
}

ParserText DecodeUtf16(std::span<const uint8_t> bytes, bool bigEndian) {
  ParserText out;
  out.Text.reserve(bytes.size() / 2);
  out.Offsets.reserve(bytes.size() / 2 + 1);
  const size_t units = bytes.size() / 2;
  auto unit = [&](size_t k) -> char32_t {
    uint8_t a = bytes[2 * k], b = bytes[2 * k + 1];
    return bigEndian ? (uint32_t{a} << 8 | b) : (uint32_t{b} << 8 | a);
  };
  // A mark is recognised only in the byte order asked for: FF FE read as big-endian is 0xFFFE and
  // stays in the text.
  size_t k = (units > 0 && unit(0) == 0xFEFF) ? 1 : 0;  // the mark is not text
  while (k < units) {
    // Taken before NextUtf16 moves k on. Little-endian FF FE 41 00 3D D8 00 DE gives "A" at 2 and
    // U+1F600 at 4, so Offsets ends as 2, 4, 4, 4, 4, 8.
    const uint32_t offset = static_cast<uint32_t>(2 * k);
    const char32_t c = text::NextUtf16(unit, units, k);
    AppendUtf8(out, text::IsScalarValue(c) ? c : text::kReplacement, offset);
  }
  // Lets DocumentOffset take the end of the text, and keeps Offsets non-empty for an empty
  // document.
  out.Offsets.push_back(static_cast<uint32_t>(2 * units));
  return out;
}

std::vector<uint8_t> EncodeText(std::string_view utf8, TextEncoding encoding) {
  if (encoding == TextEncoding::Bytes) return {utf8.begin(), utf8.end()};
  std::vector<uint8_t> out;
  out.reserve(utf8.size() * 2);
  auto unit = [&](uint32_t u) {
    const uint8_t high = static_cast<uint8_t>(u >> 8), low = static_cast<uint8_t>(u);
    out.push_back(encoding == TextEncoding::Utf16Be ? high : low);
    out.push_back(encoding == TextEncoding::Utf16Be ? low : high);
  };
  for (size_t i = 0; i < utf8.size();) {
    char32_t c = text::kReplacement;
    const size_t length = text::DecodeUtf8(utf8.data() + i, utf8.size() - i, &c);
    i += length ? length : 1;
    // A failed decode uses up one byte, so the loop still advances and each such byte gives its
    // own U+FFFD.
    if (!length) c = text::kReplacement;
    if (c >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: its top bits, 0x3D, make D83D and its low ten, 0x200, make
      // DE00.
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

}  // namespace zema::host

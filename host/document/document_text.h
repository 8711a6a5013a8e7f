// How the host reads a document's bytes: the encoding it was written in and, for UTF-16 documents, a
// UTF-8 view for the script finder that maps every finder offset back to a byte offset in the document. Block offsets are always offsets into the document's own bytes, since
// those are what the plug-in reads and edits.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zema::host {

enum class TextEncoding { Bytes, Utf16Le, Utf16Be };

// A byte-order mark decides UTF-16; everything else is taken as bytes (UTF-8 or a legacy charset).
[[nodiscard]] TextEncoding DetectEncoding(std::span<const uint8_t> bytes);

// UTF-8 text for the HTML parser. Offsets[i] is the document offset of text byte i; Offsets has one
// extra entry for the end of the text. Empty Offsets means the text is the document itself.
struct ParserText {
  std::string Text;
  std::vector<uint32_t> Offsets;

  [[nodiscard]] uint32_t DocumentOffset(size_t textOffset) const {
    return Offsets.empty() ? static_cast<uint32_t>(textOffset) : Offsets[textOffset];
  }
};

// Decodes a UTF-16 document (mark included) to UTF-8. Unpaired surrogates become U+FFFD; an odd last
// byte is dropped.
[[nodiscard]] ParserText DecodeUtf16(std::span<const uint8_t> bytes, bool bigEndian);

// Text the host writes into a document (a blank, a re-encoded attribute value), in the document's own
// encoding. For UTF-16, bytes of utf8 that are not UTF-8 become U+FFFD.
[[nodiscard]] std::vector<uint8_t> EncodeText(std::string_view utf8, TextEncoding encoding);

}  // namespace zema::host

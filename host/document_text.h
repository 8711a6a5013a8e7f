// How zema-scan reads a document's bytes: the encoding it was written in, whether it is text at all,
// and, for UTF-16 documents, a UTF-8 view for the HTML parser that maps every parser offset back to a
// byte offset in the document. Block offsets are always offsets into the document's own bytes, since
// those are what the plug-in reads and edits.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zema::host {

enum class TextEncoding { Bytes, Utf16Le, Utf16Be };

// A byte-order mark decides UTF-16; everything else is taken as bytes (UTF-8 or a legacy charset).
[[nodiscard]] TextEncoding DetectEncoding(std::span<const uint8_t> bytes);

// True for data that is not text: a zero byte near the start of a document without a UTF-16 mark.
[[nodiscard]] bool LooksBinary(std::span<const uint8_t> bytes);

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

}  // namespace zema::host

// A MIME part's content-transfer-encoding, both ways. Decoding gives the bytes the part stands for;
// encoding a changed part gives bytes that can take the original's place in the message: the same
// transfer encoding, the original's line breaks (CRLF or LF) and the original's trailing line break,
// so the boundary line after the part stays where the message had it.
#pragma once

#include <string>
#include <string_view>

namespace zema::milter {

enum class TransferEncoding {
  Identity,  // 7bit, 8bit, binary or none: the bytes are the content
  Base64,
  QuotedPrintable,
  Unsupported,  // uuencode and unknown names: not decoded, not scanned
};

[[nodiscard]] std::string_view TransferEncodingName(TransferEncoding encoding);

[[nodiscard]] std::string DecodeTransfer(TransferEncoding encoding, std::string_view raw);

// REQUIRES: encoding is not Unsupported. original is the part's raw content as it was in the message.
[[nodiscard]] std::string EncodeTransfer(TransferEncoding encoding, std::string_view content,
                                         std::string_view original);

}  // namespace zema::milter

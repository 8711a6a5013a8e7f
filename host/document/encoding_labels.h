// Charset labels as browsers read them (the WHATWG Encoding standard's table: every label of every
// encoding it has), and how the host reads text in each: byte by byte where that gives the markup and
// the scripts' characters exactly (UTF-8, the single-byte charsets, EUC-JP, EUC-KR), or through glibc's
// iconv where the bytes are not ASCII-compatible, are stateful, or let an ASCII byte such as '\' be
// the second half of a character (Shift_JIS, Big5, GBK, gb18030, ISO-2022-JP).
#pragma once

#include <optional>
#include <string_view>

namespace zema::host {

enum class EncodingReading : uint8_t {
  Bytes,        // ASCII bytes are the characters they spell wherever they stand
  Utf16Le,
  Utf16Be,
  Iconv,        // converted with iconv; IconvName says from what
  Replacement,  // the whole document decodes to one U+FFFD: nothing in it runs
};

struct WebEncoding {
  std::string_view Name;  // the standard's name: "UTF-8", "Shift_JIS", "ISO-2022-JP", ...
  EncodingReading Reading = EncodingReading::Bytes;
  const char* IconvName = nullptr;  // for Iconv
};

// The encoding a label names (ASCII whitespace around it ignored, any case); nothing for a label the
// standard does not know, which browsers ignore.
[[nodiscard]] std::optional<WebEncoding> EncodingForLabel(std::string_view label);

}  // namespace zema::host

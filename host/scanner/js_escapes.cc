#include "scanner/js_escapes.h"

#include "text/utf_text.h"

namespace zema::host {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of count hex digits at raw[at], or -1.
long HexRun(std::string_view raw, size_t at, size_t count) {
  if (at + count > raw.size()) return -1;
  long value = 0;
  for (size_t k = 0; k < count; ++k) {
    int digit = HexValue(raw[at + k]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

void Append(std::string& out, char32_t c) {
  if (c >= 0xD800 && c < 0xE000) c = text::kReplacement;  // a lone surrogate is no character
  char buffer[4];
  out.append(buffer, text::EncodeUtf8(c, buffer));
}

}  // namespace

bool DecodeEscapes(std::string_view raw, std::string& out) {
  if (raw.find('\\') == std::string_view::npos) return false;
  // raw must not view out's own text, which is dropped here before raw is read.
  out.clear();
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    // A backslash at the very end escapes nothing and is copied, which also keeps the read of the
    // next character in range.
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      out += raw[i];
      continue;
    }
    const char e = raw[++i];
    long value;
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'v': out += '\v'; break;
      case '\r':  // a line continuation stands for nothing
        if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        break;
      case '\n': break;
      case 'x':
        if ((value = HexRun(raw, i + 1, 2)) < 0) {
          out.append("\\x");
          break;
        }
        Append(out, static_cast<char32_t>(value));
        i += 2;
        break;
      case 'u':
        if (i + 1 < raw.size() && raw[i + 1] == '{') {
          size_t close = raw.find('}', i + 2);
          // At most six digits are read, so value cannot overflow. Empty braces need their own
          // check below, as HexRun gives 0 for no digits.
          value = close == std::string_view::npos || close - (i + 2) > 6 ? -1 : HexRun(raw, i + 2, close - (i + 2));
          if (close == i + 2 || value < 0 || value > 0x10FFFF) {
            out.append("\\u");
            break;
          }
          Append(out, static_cast<char32_t>(value));
          i = close;
        } else if ((value = HexRun(raw, i + 1, 4)) >= 0) {
          Append(out, static_cast<char32_t>(value));
          i += 4;
        } else {
          out.append("\\u");
        }
        break;
      default:
        if (e >= '0' && e <= '7') {  // up to three octal digits, at most \377
          value = e - '0';
          // A first digit above 3 allows one more digit, not two, which keeps the value within
          // 255: \377 gives 255, while \400 is read as \40, a blank, and then a plain 0.
          size_t digits = e <= '3' ? 3 : 2;
          for (size_t k = 1; k < digits && i + 1 < raw.size() && raw[i + 1] >= '0' && raw[i + 1] <= '7'; ++k) {
            value = value * 8 + (raw[++i] - '0');
          }
          Append(out, static_cast<char32_t>(value));
        } else {
          out += e;  // \' \" \\ and every other character stand for themselves
        }
    }
  }
  return true;
}

}  // namespace zema::host

// The number syntax of every setting, command line and input file: decimal or 0x-hexadecimal, the whole
// text, nothing around it. Header-only, so that zema-lex, which has no host library, shares it.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>

namespace zema::host {

// The number in text if it is one and at most max; false for anything else (signs, spaces, an empty
// text, a bare "0x", a value beyond max or beyond 64 bits).
[[nodiscard]] inline bool ParseNumber(std::string_view text, uint64_t max, uint64_t& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    first += 2;
    base = 16;
  }
  uint64_t parsed = 0;
  auto [end, ec] = std::from_chars(first, last, parsed, base);
  if (ec != std::errc() || end != last || first == last || parsed > max) return false;
  value = parsed;
  return true;
}

}  // namespace zema::host

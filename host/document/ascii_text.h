// ASCII case folding and whitespace trimming as the web standards define them for labels, types and
// names: only A-Z fold and only the five ASCII blanks trim, whatever the locale.
#pragma once

#include <string>
#include <string_view>

namespace zema::host {

[[nodiscard]] inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

[[nodiscard]] inline std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

[[nodiscard]] inline std::string_view TrimAsciiWhitespace(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n\f";
  const size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

}  // namespace zema::host

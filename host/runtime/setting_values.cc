/*
 * Turns setting text into sizes and booleans, writing the caller's value only on success, and
 * words the range for a size that is refused.
 */
#include "runtime/setting_values.h"

#include "document/ascii_text.h"

namespace zema::host {

bool ParseSize(std::string_view text, uint64_t max, uint64_t& value) {
  unsigned shift = 0;
  if (!text.empty()) {
    switch (text.back()) {
      case 'k': case 'K': shift = 10; break;
      case 'm': case 'M': shift = 20; break;
      case 'g': case 'G': shift = 30; break;
      default: break;
    }
    if (shift) text.remove_suffix(1);
  }
  uint64_t count = 0;
  // The bound is shifted down before the count is shifted up, so the result can't overflow or pass
  // max: with max 2^31 - 1, "2G" is held to 1 and fails. A lone "K" leaves an empty text, which
  // ParseNumber refuses.
  if (!ParseNumber(text, max >> shift, count) || count == 0) return false;
  value = count << shift;
  return true;
}

bool ParseBool(std::string_view text, bool& value) {
  const std::string word = AsciiLower(text);
  if (word == "yes" || word == "on" || word == "true" || word == "1") value = true;
  else if (word == "no" || word == "off" || word == "false" || word == "0") value = false;
  else return false;
  return true;
}

std::string SizeExpectation(uint64_t max) {
  std::string bound = std::to_string(max);
  for (auto [shift, unit] : {std::pair{30u, "G"}, std::pair{20u, "M"}, std::pair{10u, "K"}}) {
    // Largest unit first: 2^31 - 1 gives "2G - 1", while 64 << 20 is below G and gives "64M".
    if (max >= (uint64_t{1} << shift) && (max + 1) % (uint64_t{1} << shift) == 0) {
      bound = std::to_string((max + 1) >> shift) + unit + " - 1";
      break;
    }
    if (max >= (uint64_t{1} << shift) && max % (uint64_t{1} << shift) == 0) {
      bound = std::to_string(max >> shift) + unit;
      break;
    }
  }
  return "a size from 1 byte to " + bound + " (K, M, G allowed)";
}

}  // namespace zema::host

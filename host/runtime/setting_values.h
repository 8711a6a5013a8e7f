// The value grammar every front door's settings share, so that a size, a number or a yes/no reads the
// same in zema-scan's options, the c-icap directives and the milter's file and options. The messages
// say what was expected and name no setting: each door puts its own spelling of the name in front.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/parse_number.h"

namespace zema::host {

// A byte count: a number with an optional K, M or G (any case; powers of 1024), from 1 to max.
[[nodiscard]] bool ParseSize(std::string_view text, uint64_t max, uint64_t& value);

// yes, on, true, 1 and no, off, false, 0, in any case.
[[nodiscard]] bool ParseBool(std::string_view text, bool& value);

// "a size from 1 byte to 2G - 1 (K, M, G allowed)" for a bound: what a bad size is told.
[[nodiscard]] std::string SizeExpectation(uint64_t max);

}  // namespace zema::host

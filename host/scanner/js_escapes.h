// The text a JavaScript string literal stands for: its escapes decoded as the language does.
#pragma once

#include <string>
#include <string_view>

namespace zema::host {

// Decodes \xHH, \uHHHH, \u{H...}, octal (\0 to \377), the single-character escapes (\n \t \r \b \f
// \v, and any other character for itself) and line continuations. Characters above U+007F come out
// as UTF-8; a malformed escape is kept as written. False, with out untouched, when raw holds no
// backslash.
[[nodiscard]] bool DecodeEscapes(std::string_view raw, std::string& out);

}  // namespace zema::host

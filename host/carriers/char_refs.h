// Character references (&amp; &#x26; &#38;) decoded as an HTML parser decodes them, for the text a
// browser hands to its script engine: attribute values (event handlers, URLs, srcdoc) and the text of
// SVG script elements. The named references are the standard's full list (entity_table.inc).
#pragma once

#include <string>
#include <string_view>

namespace zema::host {

// Attribute values keep a legacy reference without ';' as written when a letter, digit or '=' follows
// it (so "?a=1&copy=2" stays a URL); text decodes it.
enum class RefContext { Text, Attribute };

// Also does what the parser's input stage does to those characters: CR LF and lone CR become LF, and
// a NUL becomes U+FFFD. Bytes that are not ASCII pass through unchanged.
[[nodiscard]] std::string DecodeCharacterReferences(std::string_view raw, RefContext context);

// Appends the UTF-8 form of a code point (no check: the caller passes a scalar value).
void AppendUtf8(std::string& out, uint32_t codePoint);

}  // namespace zema::host

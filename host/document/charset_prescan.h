// The label an HTML page declares for itself in its first 1024 bytes, found as the HTML standard's
// prescan finds it (<meta charset>, or <meta http-equiv="content-type" content="...charset=...">,
// skipping comments and other tags' attributes), and the one an XML declaration names.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "document/encoding_labels.h"

namespace zema::host {

// The encoding the prescan settles on: a UTF-16 label means UTF-8 (the page was read as bytes to find
// it), x-user-defined means windows-1252. Nothing when no known label is declared.
[[nodiscard]] std::optional<WebEncoding> PrescanHtmlEncoding(std::span<const uint8_t> page);

// The encoding named by <?xml ... encoding="..."?> at the start of a document; nothing when there is no
// declaration, it names none, or names a label the standard does not know.
[[nodiscard]] std::optional<WebEncoding> XmlDeclaredEncoding(std::span<const uint8_t> document);

}  // namespace zema::host

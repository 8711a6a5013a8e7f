// Finds the script blocks of a document: a whole script file is one block; an HTML page is parsed
// with Gumbo (an error-tolerant HTML5 parser) and every script element whose type the plug-in
// accepts gives the byte range of its text. Ranges are in the document's own bytes, also for UTF-16
// pages, and come in document order. Nothing named by a src attribute is ever fetched.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace zema::host {

struct ScriptBlock {
  int32_t Offset = 0;
  int32_t Length = 0;
};

// Answers whether a MIME type (lower case, parameters removed) names a script the plug-in processes.
using MimeTypeFilter = std::function<bool(const std::string&)>;

// The type attribute as the filter sees it: lower case, cut at the first ';', blanks trimmed.
[[nodiscard]] std::string NormalizeMimeType(std::string_view type);

[[nodiscard]] std::vector<ScriptBlock> FindHtmlBlocks(std::span<const uint8_t> document,
                                                     const MimeTypeFilter& accepts);

// The whole document as one block (none for an empty document).
[[nodiscard]] std::vector<ScriptBlock> WholeScriptBlock(std::span<const uint8_t> document);

}  // namespace zema::host

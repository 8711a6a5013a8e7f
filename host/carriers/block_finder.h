// Finds the script carriers of a document: a whole script file is one block; an HTML page is fed to the
// streaming script finder in chunks, and every carrier a browser runs comes back with its raw range in
// the document's own bytes, also for UTF-16 pages, in document order. Nothing named by a URL is fetched.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "carriers/carrier_rules.h"
#include "document/document_text.h"
#include "document/page_text.h"
#include "carriers/script_carriers.h"
#include "finder/script_finder.h"

namespace zema::host {

struct FoundCarriers {
  std::vector<Carrier> Carriers;
  uint32_t LimitsHit = 0;  // one bit per FinderLimit
  TextEncoding Encoding = TextEncoding::Bytes;
  bool Converted = false;  // read through a conversion (PageText::Converted): what is written must be ASCII
};

// One per worker: the finder keeps its buffers from one document to the next.
class BlockFinder {
 public:
  BlockFinder(MimeTypeFilter accepts, FinderLimits limits);

  // chunkBytes: how much of the document the finder gets at a time (any size gives the same carriers).
  [[nodiscard]] FoundCarriers FindHtml(std::span<const uint8_t> document, size_t chunkBytes = 64 * 1024);
  // The same for a page read in the encoding already chosen for it.
  [[nodiscard]] FoundCarriers FindHtml(const PageText& text, std::span<const uint8_t> document,
                                       size_t chunkBytes = 64 * 1024);

 private:
  CarrierCollector Collector_;
  ScriptFinder Finder_;
};

// The whole document as one carrier, processed in place; a UTF-16 document's mark is not part of it
// (none for an empty document, or one that is only a mark).
[[nodiscard]] std::vector<Carrier> WholeScriptBlock(std::span<const uint8_t> document);

}  // namespace zema::host

/*
 * Runs a page's text through the streaming finder chunk by chunk, then takes what the collector
 * gathered and maps the ranges back to the page's own bytes. A plain script file needs no finder
 * and becomes one carrier.
 */
#include "carriers/block_finder.h"

#include <algorithm>

namespace zema::host {

// Collector_ is declared before Finder_, so it already exists when the finder is built on it; keep
// that order.
BlockFinder::BlockFinder(MimeTypeFilter accepts, FinderLimits limits)
    : Collector_(std::move(accepts)), Finder_(Collector_, limits) {}

FoundCarriers BlockFinder::FindHtml(std::span<const uint8_t> document, size_t chunkBytes) {
  return FindHtml(ReadPageText(document, false, {}), document, chunkBytes);
}

FoundCarriers BlockFinder::FindHtml(const PageText& page, std::span<const uint8_t> document, size_t chunkBytes) {
  FoundCarriers found;
  found.Encoding = page.Encoding;
  found.Converted = page.Converted;
  // The finder reads ASCII-compatible bytes; a page in another encoding goes through its UTF-8 view.
  const std::span<const uint8_t> text = page.Text(document);
  // Both members outlive the call, so the previous page's state has to go before the first chunk.
  Finder_.Reset();
  Collector_.Reset();
  // A chunk size of 0 would leave the loop below stuck at its first offset.
  chunkBytes = std::max<size_t>(chunkBytes, 1);
  for (size_t at = 0; at < text.size(); at += chunkBytes)
    Finder_.Feed(text.subspan(at, std::min(chunkBytes, text.size() - at)));
  Finder_.Finish();
  found.Carriers = Collector_.TakeCarriers();
  found.LimitsHit = Collector_.LimitsHit();
  MapToPage(page, found.Carriers);
  return found;
}

std::vector<Carrier> WholeScriptBlock(std::span<const uint8_t> document) {
  const size_t mark = DetectEncoding(document) == TextEncoding::Bytes ? 0 : 2;
  // Returning here also keeps the subtraction below from wrapping when the document is shorter
  // than the mark.
  if (document.size() <= mark) return {};
  Carrier whole;
  whole.Offset = mark;
  whole.Length = document.size() - mark;
  whole.InPlace = true;
  return {whole};
}

}  // namespace zema::host

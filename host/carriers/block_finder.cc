#include "carriers/block_finder.h"

#include <algorithm>

namespace zema::host {

BlockFinder::BlockFinder(MimeTypeFilter accepts, FinderLimits limits)
    : Collector_(std::move(accepts)), Finder_(Collector_, limits) {}

FoundCarriers BlockFinder::FindHtml(std::span<const uint8_t> document, size_t chunkBytes) {
  FoundCarriers found;
  found.Encoding = DetectEncoding(document);
  // The finder reads ASCII-compatible bytes; a UTF-16 page goes through UTF-8 and its offsets back.
  ParserText decoded;
  std::span<const uint8_t> text = document;
  if (found.Encoding != TextEncoding::Bytes) {
    decoded = DecodeUtf16(document, found.Encoding == TextEncoding::Utf16Be);
    text = {reinterpret_cast<const uint8_t*>(decoded.Text.data()), decoded.Text.size()};
  }
  Finder_.Reset();
  Collector_.Reset();
  chunkBytes = std::max<size_t>(chunkBytes, 1);
  for (size_t at = 0; at < text.size(); at += chunkBytes)
    Finder_.Feed(text.subspan(at, std::min(chunkBytes, text.size() - at)));
  Finder_.Finish();
  found.Carriers = Collector_.TakeCarriers();
  found.LimitsHit = Collector_.LimitsHit();
  if (found.Encoding != TextEncoding::Bytes) {
    for (Carrier& carrier : found.Carriers) {
      const uint64_t first = decoded.DocumentOffset(carrier.Offset);
      carrier.Length = decoded.DocumentOffset(carrier.Offset + carrier.Length) - first;
      carrier.Offset = first;
    }
  }
  return found;
}

std::vector<Carrier> WholeScriptBlock(std::span<const uint8_t> document) {
  const size_t mark = DetectEncoding(document) == TextEncoding::Bytes ? 0 : 2;
  if (document.size() <= mark) return {};
  Carrier whole;
  whole.Offset = mark;
  whole.Length = document.size() - mark;
  whole.InPlace = true;
  return {whole};
}

}  // namespace zema::host

// Reads a document as a browser's XML parser does (XHTML, SVG and other XML types), with expat fed in
// chunks, and reports the same script carriers as the HTML finder: script elements in the XHTML and SVG
// namespaces under any prefix, whose text is the element's own character data with references and
// CDATA decoded; event handlers, javascript: URLs and data: documents in attributes, their values as
// the parser decoded them. Every range is in the document's raw bytes: expat gives each tag's byte
// position, and the attribute values are found in the tag's bytes. A script's range is all of its
// content, from its start tag to its end tag, however many raw pieces its text came from.
//
// What a browser does not take from a document is not read either: no external entity or DTD is
// loaded, and attributes that only the DTD defaults are left out.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "carriers/carrier_rules.h"
#include "carriers/script_carriers.h"
#include "document/document_text.h"
#include "document/page_text.h"

namespace zema::host {

struct XmlCarriers {
  std::vector<Carrier> Carriers;  // in document order; those before the error when not well-formed
  bool WellFormed = true;
  std::string Error;  // why not, and where ("mismatched tag at line 3, column 2")
  bool DepthLimit = false;  // stopped at an element nested deeper than the limit (not WellFormed then)
  TextEncoding Encoding = TextEncoding::Bytes;
};

// One per worker; no state is kept between documents.
class XmlReader {
 public:
  // maxDepth: open elements read; a deeper one stops the reading (expat keeps every open element, so
  // memory follows the depth), and the document is then read as HTML, whose finder has bounded memory.
  explicit XmlReader(MimeTypeFilter accepts, uint32_t maxDepth = 512);
  ~XmlReader();
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;

  // The document in the encoding its byte-order mark or XML declaration names (UTF-8 when none); one
  // not in UTF-8 is read through its UTF-8 view, its ranges mapped back. chunkBytes: how much expat
  // gets at a time (any size gives the same carriers).
  [[nodiscard]] XmlCarriers Read(std::span<const uint8_t> document, size_t chunkBytes = 64 * 1024);
  // The same for a document read in the encoding already chosen for it (ReadPageText with xml).
  [[nodiscard]] XmlCarriers Read(const PageText& text, std::span<const uint8_t> document,
                                 size_t chunkBytes = 64 * 1024);

 private:
  CarrierCollector Collector_;
  uint32_t MaxDepth_;
};

}  // namespace zema::host

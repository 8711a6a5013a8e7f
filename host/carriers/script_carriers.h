// Turns the script finder's events into the script carriers a browser runs: script elements whose type
// is JavaScript (inline text, or a data: URL in src), SVG script elements, event-handler attributes,
// javascript: URLs, iframe srcdoc documents, and data: URL documents (HTML, XHTML, SVG, XML) that a
// frame, an object or an embed loads or a link, a form or a refresh navigates a frame to. Attribute
// values are decoded here, at once: the finder's views last only for its callback.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "carriers/carrier_rules.h"
#include "finder/script_finder.h"

namespace zema::host {

enum class CarrierKind : uint8_t { Script, SvgScript, DataUrl, EventHandler, JavaScriptUrl, Srcdoc, DataDocument };

struct Carrier {
  CarrierKind Kind = CarrierKind::Script;
  // The raw bytes the carrier came from: a script's text, or an attribute's value (inside its quotes).
  uint64_t Offset = 0;
  uint64_t Length = 0;
  char Quote = 0;        // an attribute value's quote: '"', '\'' or 0 for an unquoted value
  bool InPlace = false;  // the script is the raw bytes themselves, processed where they are
  std::string Text;      // otherwise the script as the browser runs it (for Srcdoc, DataDocument: the document)
  std::string MediaType;  // DataDocument: the URL's media type (text/html, image/svg+xml, ...)
  std::string Charset;    // DataDocument: the URL's charset parameter, lower case (empty: none)
};

[[nodiscard]] std::string_view CarrierName(CarrierKind kind);

class CarrierCollector final : public ScriptFinderSink {
 public:
  explicit CarrierCollector(MimeTypeFilter accepts) : Accepts_(std::move(accepts)) {}

  void OnStartTag(const FoundTag& tag) override;
  void OnScript(const FoundScript& script) override;
  void OnLimit(FinderLimit limit) override { LimitsHit_ |= 1u << static_cast<unsigned>(limit); }
  [[nodiscard]] bool KeepsAttribute(std::string_view name) const override { return MayCarryScript(name); }

  // For a reader other than the HTML finder (the XML reader): attribute values given already decoded,
  // and a script element's start tag, true when its inline text is what runs (a data: URL src is
  // added as a carrier of its own), then that text with its raw range.
  void SetValuesDecoded(bool decoded) { ValuesDecoded_ = decoded; }
  [[nodiscard]] bool OnScriptTag(const FoundTag& tag);
  void AddScriptText(Namespace ns, uint64_t offset, uint64_t length, std::string text, bool inPlace);

  // The carriers found since the last call, in document order; the limits hit, one bit per FinderLimit.
  [[nodiscard]] std::vector<Carrier> TakeCarriers();
  [[nodiscard]] uint32_t LimitsHit() const { return LimitsHit_; }
  void Reset();

 private:
  void AddAttribute(CarrierKind kind, const FoundAttribute& attribute, std::string text);
  // A data: URL value that names a document a browser renders: a DataDocument carrier.
  void AddDataDocument(const FoundAttribute& attribute, std::string_view value);
  [[nodiscard]] std::string Value(const FoundAttribute& attribute) const;

  MimeTypeFilter Accepts_;
  bool ValuesDecoded_ = false;
  std::vector<Carrier> Carriers_;
  uint32_t LimitsHit_ = 0;
};

// The text an SVG script runs, from the finder's runs of its own text: character references decoded,
// CDATA sections taken as written.
[[nodiscard]] std::string SvgScriptText(std::span<const FoundTextRun> runs);

}  // namespace zema::host

#include "carriers/script_carriers.h"

#include <algorithm>
#include <utility>

#include "carriers/char_refs.h"
#include "document/ascii_text.h"
#include "document/document_class.h"

namespace zema::host {
namespace {

const FoundAttribute* FindAttribute(const FoundTag& tag, std::string_view name) {
  for (const FoundAttribute& attribute : tag.Attributes) {
    if (attribute.Name == name) return &attribute;
  }
  return nullptr;
}

// The attributes through which a browser loads a document into a frame: a frame's or an embedded
// object's source, and the links and forms that may target a frame (whatever their target says: a
// frame's own document navigates itself with _self, and a name may be any frame's).
bool LoadsDocument(const FoundTag& tag, std::string_view attribute) {
  if (tag.Ns == Namespace::Svg) return tag.Name == "a" && (attribute == "href" || attribute == "xlink:href");
  if (tag.Ns != Namespace::Html) return false;
  if (attribute == "src") return tag.Name == "iframe" || tag.Name == "frame" || tag.Name == "embed";
  if (attribute == "data") return tag.Name == "object";
  if (attribute == "href") return tag.Name == "a" || tag.Name == "area";
  if (attribute == "action") return tag.Name == "form";
  if (attribute == "formaction") return tag.Name == "button" || tag.Name == "input";
  return false;
}

// Media types a browser renders as a document that can run script: HTML, and every XML type.
bool IsDocumentMediaType(std::string_view type) {
  const DocumentClass document = ClassifyDocument({type});
  return !document.SniffBinary && (document.Kind == DocumentKind::Html || document.Kind == DocumentKind::Xml ||
                                   document.Kind == DocumentKind::Svg);
}

// <meta http-equiv="refresh">, whose content names a URL to navigate to.
bool IsRefresh(const FoundTag& tag) {
  if (tag.Name != "meta" || tag.Ns != Namespace::Html) return false;
  const FoundAttribute* equiv = FindAttribute(tag, "http-equiv");
  if (!equiv) return false;
  const std::string value = AsciiLower(DecodeCharacterReferences(equiv->RawValue, RefContext::Attribute));
  return value.find("refresh") != std::string::npos;
}

// The URL of a refresh's content ("5; url='...'"), read leniently: whatever follows the delay and its
// separator, an optional "url=" and quotes removed.
std::string RefreshUrl(std::string_view content) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  size_t at = 0;
  while (at < content.size() && (space(content[at]) || (content[at] >= '0' && content[at] <= '9') || content[at] == '.'))
    ++at;
  if (at < content.size() && (content[at] == ';' || content[at] == ',')) ++at;
  while (at < content.size() && space(content[at])) ++at;
  std::string_view rest = content.substr(at);
  if (rest.size() >= 3 && (rest[0] | 0x20) == 'u' && (rest[1] | 0x20) == 'r' && (rest[2] | 0x20) == 'l') {
    size_t next = 3;
    while (next < rest.size() && space(rest[next])) ++next;
    if (next < rest.size() && rest[next] == '=') {
      rest.remove_prefix(next + 1);
      while (!rest.empty() && space(rest.front())) rest.remove_prefix(1);
    }
  }
  if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
    const size_t close = rest.find(rest.front(), 1);
    rest = rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  }
  return std::string(rest);
}

bool IsBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

}  // namespace

std::string_view CarrierName(CarrierKind kind) {
  switch (kind) {
    case CarrierKind::Script: return "script";
    case CarrierKind::SvgScript: return "svg-script";
    case CarrierKind::DataUrl: return "data-url";
    case CarrierKind::EventHandler: return "event-handler";
    case CarrierKind::JavaScriptUrl: return "javascript-url";
    case CarrierKind::Srcdoc: return "srcdoc";
    case CarrierKind::DataDocument: return "data-document";
  }
  return "script";
}

std::string CarrierCollector::Value(const FoundAttribute& attribute) const {
  if (ValuesDecoded_) return std::string(attribute.RawValue);
  return DecodeCharacterReferences(attribute.RawValue, RefContext::Attribute);
}

void CarrierCollector::AddAttribute(CarrierKind kind, const FoundAttribute& attribute, std::string text) {
  Carrier carrier;
  carrier.Kind = kind;
  carrier.Offset = attribute.ValueOffset;
  carrier.Length = attribute.ValueLength;
  carrier.Quote = attribute.Quote;
  carrier.Text = std::move(text);
  Carriers_.push_back(std::move(carrier));
}

void CarrierCollector::AddDataDocument(const FoundAttribute& attribute, std::string_view value) {
  std::optional<DataUrl> url = ParseDataUrl(value);
  if (!url || url->Body.empty() || !IsDocumentMediaType(url->MediaType)) return;
  AddAttribute(CarrierKind::DataDocument, attribute, std::move(url->Body));
  Carriers_.back().MediaType = std::move(url->MediaType);
  Carriers_.back().Charset = std::move(url->Charset);
}

void CarrierCollector::OnStartTag(const FoundTag& tag) {
  const bool isScript = tag.Name == "script";
  const FoundAttribute* animated = tag.Ns == Namespace::Svg && (tag.Name == "animate" || tag.Name == "set")
                                       ? FindAttribute(tag, "attributename")
                                       : nullptr;
  const bool animatesHref = animated && AnimatesHref(Value(*animated));
  for (const FoundAttribute& attribute : tag.Attributes) {
    if (attribute.ValueLength == 0) continue;
    if (animatesHref) {
      // One carrier for each URL, all over the attribute's value: blanking any blanks the value.
      for (std::string& source : AnimatedJavaScriptSources(attribute.Name, Value(attribute)))
        AddAttribute(CarrierKind::JavaScriptUrl, attribute, std::move(source));
    }
    if (IsEventHandlerName(attribute.Name)) {
      std::string value = Value(attribute);
      if (!IsBlank(value)) AddAttribute(CarrierKind::EventHandler, attribute, std::move(value));
    } else if (IsUrlAttributeName(attribute.Name) && !(isScript && attribute.Name == "src")) {
      // A script's src is fetched, never navigated to: a javascript: URL there runs nothing.
      // Most values are links: without a character reference or a NUL, decoding keeps the scheme as
      // it is, so one that is neither javascript: nor data: needs no decoded copy.
      const std::string_view raw = attribute.RawValue;
      if (raw.find('&') == std::string_view::npos && raw.find('\0') == std::string_view::npos &&
          !HasUrlScheme(raw, "javascript:") && !HasUrlScheme(raw, "data:"))
        continue;
      std::string value = Value(attribute);
      if (auto source = JavaScriptUrlSource(value)) {
        AddAttribute(CarrierKind::JavaScriptUrl, attribute, std::move(*source));
      } else if (LoadsDocument(tag, attribute.Name)) {
        AddDataDocument(attribute, value);
      }
    } else if (attribute.Name == "srcdoc" && tag.Name == "iframe" && tag.Ns == Namespace::Html) {
      AddAttribute(CarrierKind::Srcdoc, attribute, Value(attribute));
    } else if (attribute.Name == "content" && IsRefresh(tag)) {
      // A refresh navigates its frame to the URL after the delay (in a frame, to a data: document).
      const std::string url = RefreshUrl(Value(attribute));
      if (auto source = JavaScriptUrlSource(url)) AddAttribute(CarrierKind::JavaScriptUrl, attribute, std::move(*source));
      else AddDataDocument(attribute, url);
    }
  }
}

bool CarrierCollector::OnScriptTag(const FoundTag& tag) {
  auto decoded = [&](std::string_view name) -> std::optional<std::string> {
    const FoundAttribute* attribute = FindAttribute(tag, name);
    if (!attribute) return std::nullopt;
    return Value(*attribute);
  };
  std::optional<std::string> type = decoded("type"), language = decoded("language");
  if (!IsScriptType(type ? &*type : nullptr, language ? &*language : nullptr, Accepts_)) return false;

  // An external script runs what it fetches, never its inline text; of the URLs only data: is in the page.
  const FoundAttribute* src = FindAttribute(tag, "src");
  if (tag.Ns == Namespace::Svg && !src) src = FindAttribute(tag, "href");
  if (tag.Ns == Namespace::Svg && !src) src = FindAttribute(tag, "xlink:href");
  if (!src) return true;
  if (auto body = DataUrlBody(Value(*src)); body && !body->empty())
    AddAttribute(CarrierKind::DataUrl, *src, std::move(*body));
  return false;
}

void CarrierCollector::AddScriptText(Namespace ns, uint64_t offset, uint64_t length, std::string text, bool inPlace) {
  Carrier carrier;
  carrier.Kind = ns == Namespace::Svg ? CarrierKind::SvgScript : CarrierKind::Script;
  carrier.Offset = offset;
  carrier.Length = length;
  carrier.InPlace = inPlace;
  if (!inPlace) carrier.Text = std::move(text);
  Carriers_.push_back(std::move(carrier));
}

void CarrierCollector::OnScript(const FoundScript& script) {
  if (!OnScriptTag(*script.Tag) || script.TextLength == 0) return;
  if (script.Ns == Namespace::Svg) {
    // Only its own text runs: a nested script's text is its own carrier, so each byte is scanned once.
    std::string text = SvgScriptText(script.OwnText);
    if (text.empty()) return;
    const bool inPlace = text == script.Text;
    AddScriptText(script.Ns, script.TextOffset, script.TextLength, std::move(text), inPlace);
  } else {
    AddScriptText(script.Ns, script.TextOffset, script.TextLength, {}, true);
  }
}

std::vector<Carrier> CarrierCollector::TakeCarriers() {
  // A script's src comes with its text, after the start tag's other attributes: order by position.
  std::stable_sort(Carriers_.begin(), Carriers_.end(),
                   [](const Carrier& a, const Carrier& b) { return a.Offset < b.Offset; });
  return std::exchange(Carriers_, {});
}

void CarrierCollector::Reset() {
  Carriers_.clear();
  LimitsHit_ = 0;
}

std::string SvgScriptText(std::span<const FoundTextRun> runs) {
  std::string out;
  for (const FoundTextRun& run : runs) {
    if (run.Cdata) out += run.Text;
    else out += DecodeCharacterReferences(run.Text, RefContext::Text);
  }
  return out;
}

}  // namespace zema::host

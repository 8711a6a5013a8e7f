#include "document/xml/xml_reader.h"

#include <expat.h>

#include <algorithm>
#include <map>
#include <new>
#include <string_view>

namespace zema::host {
namespace {

// Expanded names come from expat as "namespace<kSeparator>local".
constexpr char kSeparator = '\x01';
constexpr std::string_view kXhtml = "http://www.w3.org/1999/xhtml", kSvg = "http://www.w3.org/2000/svg",
                           kMathMl = "http://www.w3.org/1998/Math/MathML", kXlink = "http://www.w3.org/1999/xlink";

struct ExpandedName {
  std::string_view Ns;  // empty: no namespace
  std::string_view Local;
};

ExpandedName Split(const XML_Char* name) {
  std::string_view text(name);
  const size_t at = text.find(kSeparator);
  if (at == std::string_view::npos) return {{}, text};
  return {text.substr(0, at), text.substr(at + 1)};
}

bool IsXmlSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One attribute as written in a start tag that expat has accepted.
struct RawAttribute {
  std::string_view Name;  // qualified, as written
  uint64_t ValueOffset = 0;
  uint64_t ValueLength = 0;
  char Quote = '"';
};

// The attributes of a well-formed start tag, in order: after the name, each is name, '=', quoted value.
void LexAttributes(std::string_view tag, uint64_t tagOffset, std::vector<RawAttribute>& out) {
  out.clear();
  size_t i = 1;
  while (i < tag.size() && !IsXmlSpace(tag[i]) && tag[i] != '>' && tag[i] != '/') ++i;
  for (;;) {
    while (i < tag.size() && IsXmlSpace(tag[i])) ++i;
    if (i >= tag.size() || tag[i] == '>' || tag[i] == '/') return;
    const size_t nameStart = i;
    while (i < tag.size() && !IsXmlSpace(tag[i]) && tag[i] != '=') ++i;
    RawAttribute attribute;
    attribute.Name = tag.substr(nameStart, i - nameStart);
    while (i < tag.size() && tag[i] != '"' && tag[i] != '\'') ++i;
    if (i >= tag.size()) return;
    attribute.Quote = tag[i];
    const size_t valueStart = ++i;
    while (i < tag.size() && tag[i] != attribute.Quote) ++i;
    attribute.ValueOffset = tagOffset + valueStart;
    attribute.ValueLength = i - valueStart;
    ++i;
    out.push_back(attribute);
  }
}

bool IsNamespaceDeclaration(std::string_view name) { return name == "xmlns" || name.substr(0, 6) == "xmlns:"; }

// The local part of a qualified name.
std::string_view LocalPart(std::string_view name) {
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The state of one Read, reached from expat's callbacks.
class Reading {
 public:
  Reading(XML_Parser parser, std::span<const uint8_t> text, CarrierCollector& collector, uint32_t maxDepth)
      : Parser_(parser),
        Text_(reinterpret_cast<const char*>(text.data()), text.size()),
        Collector_(collector),
        MaxDepth_(maxDepth) {}

  static void XMLCALL Start(void* user, const XML_Char* name, const XML_Char** atts) {
    static_cast<Reading*>(user)->OnStart(name, atts);
  }
  static void XMLCALL End(void* user, const XML_Char*) { static_cast<Reading*>(user)->OnEnd(); }
  static void XMLCALL Entity(void* user, const XML_Char* name, int parameter, const XML_Char* value, int,
                             const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    if (!parameter && value) static_cast<Reading*>(user)->OnEntity(name);
  }
  static void XMLCALL Characters(void* user, const XML_Char* s, int len) {
    Reading& reading = *static_cast<Reading*>(user);
    if (!reading.Open_.empty() && reading.Open_.back().Runs) reading.Open_.back().Text.append(s, static_cast<size_t>(len));
  }

  [[nodiscard]] const std::string& Problem() const { return Problem_; }
  [[nodiscard]] bool TooDeep() const { return TooDeep_; }

 private:
  struct OpenElement {
    bool Runs = false;  // a script whose inline text runs
    bool FromEntity = false;  // from an entity's replacement text: its range is the entity's value
    Namespace Ns = Namespace::Html;
    uint64_t ContentOffset = 0;
    uint64_t ContentLength = 0;  // FromEntity only
    char Quote = '"';            // FromEntity only: the quote around the entity's value
    std::string Text;
  };

  // A raw range that is an entity's value, inside its declaration's quotes.
  struct EntityValue {
    uint64_t Offset = 0;
    uint64_t Length = 0;
    char Quote = '"';
  };

  // An internal entity's value, where the declaration writes it: the place to blank what the entity
  // brings into the document wherever it is referred to.
  void OnEntity(const XML_Char* name) {
    // Expat is then at the value's opening quote; a declaration that a parameter entity's text made is
    // not in the raw bytes, and is not placed.
    const XML_Index at = XML_GetCurrentByteIndex(Parser_);
    if (at < 0 || static_cast<uint64_t>(at) >= Text_.size()) return;
    const char quote = Text_[static_cast<size_t>(at)];
    if (quote != '"' && quote != '\'') return;
    const size_t close = Text_.find(quote, static_cast<size_t>(at) + 1);
    if (close == std::string_view::npos) return;
    Entities_.emplace(std::string(name),
                      EntityValue{static_cast<uint64_t>(at) + 1, close - static_cast<size_t>(at) - 1, quote});
  }

  // The value of the entity whose reference stands at a raw position, when it is one this reader placed.
  const EntityValue* EntityAt(XML_Index at) const {
    if (at < 0 || static_cast<uint64_t>(at) >= Text_.size() || Text_[static_cast<size_t>(at)] != '&') return nullptr;
    std::string_view rest = Text_.substr(static_cast<size_t>(at) + 1);
    const size_t semicolon = rest.find(';');
    if (semicolon == std::string_view::npos) return nullptr;
    auto it = Entities_.find(std::string(rest.substr(0, semicolon)));
    return it == Entities_.end() ? nullptr : &it->second;
  }

  // Stops the parse: the document is then read as HTML too, so nothing is lost by stopping.
  void Fail(std::string problem) {
    if (Problem_.empty()) Problem_ = std::move(problem);
    XML_StopParser(Parser_, XML_FALSE);
  }

  void OnStart(const XML_Char* name, const XML_Char** atts) {
    if (Open_.size() >= MaxDepth_) {
      TooDeep_ = true;
      Fail("elements nested more than " + std::to_string(MaxDepth_) + " deep");
      return;
    }
    const XML_Index at = XML_GetCurrentByteIndex(Parser_);
    const int count = XML_GetCurrentByteCount(Parser_);
    const ExpandedName element = Split(name);
    OpenElement open;
    const bool known = element.Ns == kXhtml || element.Ns == kSvg || element.Ns == kMathMl;
    open.Ns = element.Ns == kXhtml ? Namespace::Html : element.Ns == kSvg ? Namespace::Svg : Namespace::MathMl;
    std::string_view raw;
    if (at >= 0 && count > 0 && static_cast<uint64_t>(at) + static_cast<uint64_t>(count) <= Text_.size() &&
        Text_[static_cast<size_t>(at)] == '<') {
      raw = Text_.substr(static_cast<size_t>(at), static_cast<size_t>(count));
      open.ContentOffset = static_cast<uint64_t>(at) + static_cast<uint64_t>(count);
    } else if (const EntityValue* entity = EntityAt(at)) {
      // Within an entity's replacement text expat reports the position of the reference: what the
      // element carries is blanked as the entity's value, in its declaration.
      open.FromEntity = true;
      open.ContentOffset = entity->Offset;
      open.ContentLength = entity->Length;
      open.Quote = entity->Quote;
    } else {
      Fail("an element that could not be placed in the document");
      return;
    }
    if (known) {
      if (!ReadTag(raw, open, element.Local, atts)) return;
      const bool script = element.Local == "script" && open.Ns != Namespace::MathMl;
      if (script && Collector_.OnScriptTag(Tag_) && !Tag_.SelfClosing) open.Runs = true;
    }
    Open_.push_back(std::move(open));
  }

  // The tag's attributes as the carrier rules see them, each with its raw value range (for an element
  // from an entity, the entity's value); true when they could all be placed.
  bool ReadTag(std::string_view raw, const OpenElement& open, std::string_view local, const XML_Char** atts) {
    const uint64_t at = open.FromEntity ? open.ContentOffset : open.ContentOffset - raw.size();
    if (open.FromEntity) {
      RawAttributes_.clear();
      for (const XML_Char** name = atts; *name; name += 2) {
        if (name - atts >= XML_GetSpecifiedAttributeCount(Parser_)) break;
        RawAttributes_.push_back({Split(*name).Local, open.ContentOffset, open.ContentLength, open.Quote});
      }
    } else {
      LexAttributes(raw, at, RawAttributes_);
      RawAttributes_.erase(std::remove_if(RawAttributes_.begin(), RawAttributes_.end(),
                                          [](const RawAttribute& a) { return IsNamespaceDeclaration(a.Name); }),
                           RawAttributes_.end());
    }
    // Expat lists the written attributes first, in document order, then those the DTD defaults.
    const size_t specified = static_cast<size_t>(XML_GetSpecifiedAttributeCount(Parser_)) / 2;
    if (specified != RawAttributes_.size()) {
      Fail("attributes that could not be placed in their tag");
      return false;
    }
    Names_.clear();
    Attributes_.clear();
    for (size_t i = 0; i < specified; ++i) {
      const ExpandedName attribute = Split(atts[2 * i]);
      if (attribute.Local != LocalPart(RawAttributes_[i].Name)) {
        Fail("attributes that could not be placed in their tag");
        return false;
      }
      // The names the carrier rules know: unprefixed ones, and XLink's href.
      if (!attribute.Ns.empty() && attribute.Ns != kXlink) continue;
      Names_.push_back(attribute.Ns.empty() ? std::string(attribute.Local) : "xlink:" + std::string(attribute.Local));
      FoundAttribute found;
      found.RawValue = atts[2 * i + 1];
      found.ValueOffset = RawAttributes_[i].ValueOffset;
      found.ValueLength = RawAttributes_[i].ValueLength;
      found.Offset = found.ValueOffset;
      found.End = found.ValueOffset + found.ValueLength + 1;
      found.Quote = RawAttributes_[i].Quote;
      Attributes_.push_back(found);
    }
    for (size_t i = 0; i < Attributes_.size(); ++i) Attributes_[i].Name = Names_[i];
    Tag_ = FoundTag{};
    Tag_.Name = local;
    Tag_.Ns = open.Ns;
    Tag_.Attributes = Attributes_;
    Tag_.Offset = at;
    Tag_.End = at + (open.FromEntity ? open.ContentLength : raw.size());
    Tag_.SelfClosing = raw.size() >= 2 && raw[raw.size() - 2] == '/';
    if (!Attributes_.empty()) Collector_.OnStartTag(Tag_);
    return true;
  }

  void OnEnd() {
    if (Open_.empty()) return;
    OpenElement open = std::move(Open_.back());
    Open_.pop_back();
    if (!open.Runs) return;
    if (open.FromEntity) {
      if (!open.Text.empty())
        Collector_.AddScriptText(open.Ns, open.ContentOffset, open.ContentLength, std::move(open.Text), false);
      return;
    }
    const XML_Index at = XML_GetCurrentByteIndex(Parser_);
    if (at < 0 || static_cast<uint64_t>(at) < open.ContentOffset || static_cast<uint64_t>(at) > Text_.size() ||
        Text_[static_cast<size_t>(at)] != '<') {
      Fail("a script's end that could not be placed in the document");
      return;
    }
    const uint64_t length = static_cast<uint64_t>(at) - open.ContentOffset;
    if (length == 0) return;
    // Text exactly as written (no reference, CDATA section or comment in it) is processed where it is.
    const bool inPlace = Text_.substr(open.ContentOffset, length) == open.Text;
    Collector_.AddScriptText(open.Ns, open.ContentOffset, length, std::move(open.Text), inPlace);
  }

  XML_Parser Parser_;
  std::string_view Text_;
  std::map<std::string, EntityValue, std::less<>> Entities_;
  CarrierCollector& Collector_;
  uint32_t MaxDepth_;
  bool TooDeep_ = false;
  std::vector<OpenElement> Open_;
  std::string Problem_;
  // The current tag's pieces, kept between tags for their buffers.
  std::vector<RawAttribute> RawAttributes_;
  std::vector<std::string> Names_;
  std::vector<FoundAttribute> Attributes_;
  FoundTag Tag_;
};

struct ParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

}  // namespace

XmlReader::XmlReader(MimeTypeFilter accepts, uint32_t maxDepth) : Collector_(std::move(accepts)), MaxDepth_(maxDepth) {
  Collector_.SetValuesDecoded(true);
}

XmlReader::~XmlReader() = default;

XmlCarriers XmlReader::Read(std::span<const uint8_t> document, size_t chunkBytes) {
  return Read(ReadPageText(document, true, {}), document, chunkBytes);
}

XmlCarriers XmlReader::Read(const PageText& page, std::span<const uint8_t> document, size_t chunkBytes) {
  XmlCarriers found;
  found.Encoding = page.Encoding;
  const std::span<const uint8_t> text = page.Text(document);
  Collector_.Reset();
  // Always UTF-8: the view is, and a document without one is UTF-8 (or ASCII) by what it declares.
  std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreateNS("UTF-8", kSeparator));
  if (!parser) throw std::bad_alloc();
  Reading reading(parser.get(), text, Collector_, MaxDepth_);
  XML_SetUserData(parser.get(), &reading);
  XML_SetElementHandler(parser.get(), &Reading::Start, &Reading::End);
  XML_SetCharacterDataHandler(parser.get(), &Reading::Characters);
  XML_SetEntityDeclHandler(parser.get(), &Reading::Entity);
  chunkBytes = std::max<size_t>(chunkBytes, 1);
  XML_Status status = XML_STATUS_OK;
  for (size_t at = 0; status == XML_STATUS_OK;) {
    const size_t length = std::min(chunkBytes, text.size() - at);
    const bool last = at + length == text.size();
    status = XML_Parse(parser.get(), reinterpret_cast<const char*>(text.data() + at), static_cast<int>(length),
                       last ? XML_TRUE : XML_FALSE);
    at += length;
    if (last) break;
  }
  if (status != XML_STATUS_OK) {
    found.WellFormed = false;
    found.DepthLimit = reading.TooDeep();
    const XML_Error code = XML_GetErrorCode(parser.get());
    if (code == XML_ERROR_NO_MEMORY) throw std::bad_alloc();
    found.Error = !reading.Problem().empty() ? reading.Problem() : XML_ErrorString(code);
    found.Error += " at line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ", column " +
                   std::to_string(XML_GetCurrentColumnNumber(parser.get()) + 1);
  }
  found.Carriers = Collector_.TakeCarriers();
  MapToPage(page, found.Carriers);
  return found;
}

}  // namespace zema::host

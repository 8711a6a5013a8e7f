// The part of HTML tree construction the script finder needs: a bounded stack of open elements that
// knows each one's namespace and integration-point status, the insertion modes that ignore tags
// (select, frameset) or move the stack (tables, template), and so where a start tag creates an
// element, which text state follows it, and when an SVG script element ends.
//
// The list of active formatting elements is kept (bounded), because reopening a formatting element
// and then closing it can end foreign content. Deliberate simplifications, none of which moves a
// namespace boundary on well-formed or common malformed markup: the adoption agency is approximated
// on the stack (the formatting element and the plain elements up to the last special one above it
// leave the stack, everything above that one is popped), no quirks mode (a table closes an open p),
// no form-element pointer.
#pragma once

#include <cstdint>
#include <vector>

#include "finder/finder_tags.h"
#include "finder/script_finder.h"

namespace zema::host::finder {

enum class TextMode : uint8_t { Data, RcData, RawText, ScriptData, PlainText };

struct StartTagToken {
  TagName Name;
  bool SelfClosing = false;
  bool FontWithAttributes = false;  // font with color, face or size: leaves foreign content
  bool HiddenInput = false;         // input type=hidden: a frameset is still accepted after it
  uint32_t AttributesHash = 0;      // of the attributes' names and values (formatting elements alike)
  bool HtmlAnnotation = false;      // annotation-xml encoding text/html or application/xhtml+xml
};

struct StartTagOutcome {
  bool Acted = false;               // it created an element, or added attributes to html/body
  Namespace Ns = Namespace::Html;   // of that element
  TextMode Mode = TextMode::Data;   // the tokenizer's state after it
  bool Script = false;              // an HTML script (Mode is ScriptData) or an SVG script element
  uint32_t ScriptId = 0;            // an SVG script's id in ClosedScripts() when it ends
};

class FinderTree {
 public:
  explicit FinderTree(uint32_t maxDepth);
  void Reset();
  // The select content model: today's (select's content parsed as in body; the default), or the
  // one engines followed before (the "in select" insertion modes, which ignore most tags).
  void SetLegacySelect(bool legacy) { legacySelect_ = legacy; }
  [[nodiscard]] bool LegacySelect() const { return legacySelect_; }
  // Legacy from here on, the select just opened taken as the legacy rules open one.
  void EnterLegacySelect();
  [[nodiscard]] size_t Depth() const { return stack_.size() + overflow_; }
  [[nodiscard]] bool SelectOpen() const { return counts_[static_cast<size_t>(Tag::Select)] > 0; }
  // Whether two trees are in the same state (the two readings of a select have met again).
  [[nodiscard]] bool SameState(const FinderTree& other) const;

  StartTagOutcome StartTag(const StartTagToken& token);
  void EndTag(TagName name);
  // A run of text outside raw text: `nonSpace` if it has more than blanks and NULs, `nonNul` if it
  // has more than NULs.
  void Text(bool nonSpace, bool nonNul);
  // Whether Text() has anything to do (the caller may skip looking at the text otherwise).
  [[nodiscard]] bool WantsText() const {
    return framesetOk_ || !bodyStarted_ || (!formatting_.empty() && formatting_.back().Serial != 0 && !formatting_.back().OnStack) ||
           (overflow_ == 0 && !stack_.empty() && stack_.back().Ns == Namespace::Html && stack_.back().Id == Tag::Colgroup);
  }
  // A CDATA section may open: the adjusted current node is not an HTML element.
  [[nodiscard]] bool CdataAllowed() const;

  // Ids of the SVG script elements that left the stack since the last call, innermost first.
  std::vector<uint32_t>& ClosedScripts() { return closed_; }
  // The id of the SVG script element that is the current node (text goes into it), or 0.
  [[nodiscard]] uint32_t CurrentScript() const {
    return !scripts_.empty() && scripts_.back().Depth == Depth() ? scripts_.back().Id : 0;
  }
  [[nodiscard]] bool TakeDepthLimit();
  [[nodiscard]] uint64_t Steps() const { return steps_; }

 private:
  enum EntryFlag : uint16_t {
    kHtmlIp = 1 << 0,        // HTML integration point
    kMathTextIp = 1 << 1,    // MathML text integration point
    kInSelect = 1 << 2,      // a select is open and no template inside it
    kSelectInTable = 1 << 3,
    kInTemplate = 1 << 5,
    kTemplateModeSet = 1 << 6,  // a template whose contents' first tag chose their insertion mode
    kTemplateColumns = 1 << 7,  // ... and it was col: the contents are a column group
    kTemplateTable = 1 << 8,    // ... and it was table structure: the table rules apply
  };
  struct Entry {
    uint32_t Hash = 0;
    Tag Id = Tag::Other;
    Namespace Ns = Namespace::Html;
    uint16_t Flags = 0;
    int32_t TableCtx = -1;   // index of the nearest table-structure element or template, or -1
    uint32_t Serial = 0;     // a formatting element's mark in formatting_, else 0
    bool operator==(const Entry&) const = default;
  };
  struct Formatting {
    uint32_t Serial = 0;      // of the element it stands for; 0: a marker (applet, object, td, template...)
    uint32_t Hash = 0;
    uint32_t AttributesHash = 0;
    Tag Id = Tag::Other;
    bool OnStack = false;
    bool operator==(const Formatting&) const = default;
  };
  struct OpenScript {
    uint32_t Depth;
    uint32_t Id;
    bool operator==(const OpenScript&) const = default;
  };

  [[nodiscard]] const Entry& Current() const;
  [[nodiscard]] bool IsHtml(const Entry& e, Tag id) const { return e.Ns == Namespace::Html && e.Id == id; }
  [[nodiscard]] bool CurrentIs(Tag id) const { return overflow_ == 0 && IsHtml(Current(), id); }
  [[nodiscard]] static bool Special(const Entry& e);
  [[nodiscard]] static bool ForeignScopeMarker(const Entry& e);
  [[nodiscard]] bool Foreign(const StartTagToken& t) const;
  [[nodiscard]] Tag TableMode() const;

  enum class Scope : uint8_t { Default, Button, ListItem, Table, Select };
  // Index of the nearest open HTML element `id` (matched by hash for Tag::Other) in scope, or -1.
  [[nodiscard]] int InScope(TagName name, Scope scope);
  [[nodiscard]] int FindOpen(TagName name);
  bool CloseInScope(TagName name, Scope scope);  // pops through that element if it is in scope
  void ClosePInButtonScope();

  void Push(const StartTagToken& t, Namespace ns);
  void Pop();
  void PopTo(size_t depth);
  void PopUntil(TagName name);  // pops the nearest open HTML element with that name and all above it
  void EraseAt(size_t index);
  void PopToHtmlOrIntegrationPoint();
  void ClearTo(std::initializer_list<Tag> stops);
  void StartBody();  // a token outside template contents that belongs in the body
  void NonSpaceText();

  bool HtmlStartTag(const StartTagToken& t, StartTagOutcome& out);  // false: reprocess the token
  bool HtmlElement(const StartTagToken& t, StartTagOutcome& out, bool push);
  static bool HtmlText(StartTagOutcome& out, TextMode mode);
  bool LegacySelectStartTag(const StartTagToken& t, StartTagOutcome& out, bool& handled);
  void GenerateImpliedEndTags(bool exceptOptgroup);
  bool TableStartTag(const StartTagToken& t, StartTagOutcome& out, bool& handled);
  bool HtmlEndTag(TagName name);                                      // false: reprocess the token
  bool TableEndTag(TagName name, bool& handled);
  void AdoptionEnd(TagName name);
  void Reconstruct();
  void AddFormatting(const StartTagToken& t);
  void FormattingLeftStack(uint32_t serial);
  int FindFormatting(Tag id) const;  // after the last marker, or -1
  int StackIndexOf(uint32_t serial);
  void AnyOtherEndTag(TagName name);

  uint32_t maxDepth_;
  std::vector<Entry> stack_;
  uint32_t overflow_ = 0;          // elements open past maxDepth_, counted only
  // Past maxDepth_, the elements whose namespace or integration point differs from their parent's,
  // with their depth (at most maxDepth_ of them): the namespace of every deep element is known.
  struct DeepEntry {
    uint32_t Depth;
    Entry E;
    bool operator==(const DeepEntry&) const = default;
  };
  std::vector<DeepEntry> deep_;
  std::vector<uint32_t> counts_;   // open HTML elements per Tag: a walk for an absent one is skipped
  std::vector<uint32_t> buckets_;  // open elements per name-hash bucket, for the same reason
  std::vector<Formatting> formatting_;  // the list of active formatting elements, at most kMaxFormatting
  uint32_t nextSerial_ = 1;
  std::vector<OpenScript> scripts_;
  std::vector<uint32_t> closed_;
  uint32_t nextScriptId_ = 1;
  bool framesetOk_ = true;
  bool bodyStarted_ = false;       // a body element exists (only then does frameset-ok matter)
  bool frameset_ = false;
  bool legacySelect_ = false;
  bool depthHit_ = false;
  bool depthReported_ = false;
  uint64_t steps_ = 0;
};

}  // namespace zema::host::finder

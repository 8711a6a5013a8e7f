/*
 * Follows the tree construction rules of HTML far enough to tell whether a start tag takes effect,
 * in which namespace, and how the text after it is read. StartTag and EndTag choose between the
 * foreign and the HTML rules; a handler that returns false has changed the stack and wants the
 * same tag tried again. Push, Pop and EraseAt are where stack_ changes, and they keep counts_,
 * buckets_, formatting_ and scripts_ in step with it. Elements past maxDepth_ are merely counted
 * in overflow_, with the few that affect later decisions kept in deep_. Ids of SVG scripts that
 * leave the stack are gathered in closed_.
 */
#include "finder/finder_tree.h"

#include <algorithm>

namespace zema::host::finder {
namespace {

// Has to be a power of two, since hashes are masked with kBuckets - 1. A bucket counts the stack
// entries whose hash falls in it: zero proves a name is not open, while a higher count may come
// from another name.
constexpr size_t kBuckets = 256;
constexpr int kMaxReprocess = 8;  // every reprocessing pops at least one element first
constexpr size_t kMaxFormatting = 64;  // active formatting elements kept (oldest dropped first)
constexpr int kSameFormatting = 3;   // alike entries after the last marker (the "Noah's Ark" limit)

// Elements whose start puts a marker on the list of active formatting elements.
bool IsMarkerTag(Tag t) {
  // These are the kScopeMarker names without html and table. Push and Pop both ask here, so each
  // marker put on the list is matched by one clearing.
  return t == Tag::Applet || t == Tag::Marquee || t == Tag::Object || t == Tag::Template || t == Tag::Td ||
         t == Tag::Th || t == Tag::Caption;
}

// Start tags that reopen the active formatting elements before they are inserted.
bool Reconstructs(Tag t) {
  const uint16_t f = TagFlags(t);
  if (f & (kFormatting)) return true;
  // Many of these names are special and would be turned down by the default case, so they are
  // named one by one.
  switch (t) {
    case Tag::Applet: case Tag::Marquee: case Tag::Object: case Tag::Area: case Tag::Br: case Tag::Embed:
    case Tag::Img: case Tag::Image: case Tag::Keygen: case Tag::Wbr: case Tag::Input: case Tag::Select:
    case Tag::Optgroup: case Tag::Option: case Tag::Math: case Tag::Svg: case Tag::Button: case Tag::Xmp:
    case Tag::Nobr:
      return true;
    default:
      // "Any other start tag": the rest that are neither special nor handled on their own.
      return (f & kSpecial) == 0 && t != Tag::Rb && t != Tag::Rp && t != Tag::Rt && t != Tag::Rtc &&
             t != Tag::Html && t != Tag::Noframes && t != Tag::Frameset;
  }
}

// Relies on H1 to H6 standing next to each other in the enum.
bool IsHeading(Tag t) { return t >= Tag::H1 && t <= Tag::H6; }

bool IsTableStructure(Tag t) {
  switch (t) {
    case Tag::Caption: case Tag::Col: case Tag::Colgroup: case Tag::Tbody: case Tag::Td:
    case Tag::Tfoot: case Tag::Th: case Tag::Thead: case Tag::Tr: case Tag::Table:
      return true;
    default:
      return false;
  }
}

// Start tags the in-head rules take (within template contents too): they start no body.
bool IsHeadTag(Tag t) {
  switch (t) {
    case Tag::Base: case Tag::Basefont: case Tag::Bgsound: case Tag::Link: case Tag::Meta: case Tag::Noframes:
    case Tag::Script: case Tag::Style: case Tag::Template: case Tag::Title:
      return true;
    default:
      return false;
  }
}

bool IsSection(Tag t) { return t == Tag::Tbody || t == Tag::Thead || t == Tag::Tfoot; }

// The hash is left at zero, which will do for lookups of known names, as those go by id. It will
// not do for Push, which files the entry under its hash.
TagName Name(Tag t) { return {t, 0}; }

}  // namespace

// A limit of zero is raised to one, so overflow begins only above at least one real entry, and
// Current can then read the top of stack_.
FinderTree::FinderTree(uint32_t maxDepth)
    : maxDepth_(std::max<uint32_t>(maxDepth, 1)),
      counts_(static_cast<size_t>(Tag::Count)),
      buckets_(kBuckets) {
  // A large limit does not cost its full memory up front; past 1024 entries the stack grows as
  // needed.
  stack_.reserve(std::min<uint32_t>(maxDepth_, 1024));
}

void FinderTree::Reset() {
  stack_.clear();
  overflow_ = 0;
  deep_.clear();
  std::fill(counts_.begin(), counts_.end(), 0);
  std::fill(buckets_.begin(), buckets_.end(), 0);
  scripts_.clear();
  closed_.clear();
  // Ids start at 1 because EndTag takes a current script of 0 to mean none.
  nextScriptId_ = 1;
  formatting_.clear();
  // Serial 0 is taken: it marks a scope marker in formatting_ and, on the stack, an element with
  // no entry in that list.
  nextSerial_ = 1;
  framesetOk_ = true;
  bodyStarted_ = false;
  frameset_ = false;
  depthHit_ = depthReported_ = false;
  steps_ = 0;
}

void FinderTree::EnterLegacySelect() {
  // Set before the select is pushed again, because Push reads it to decide on the select flags.
  legacySelect_ = true;
  if (overflow_ > 0 || stack_.empty() || !IsHtml(stack_.back(), Tag::Select)) return;
  StartTagToken t;
  // The hash is taken over from the open entry, so the new one lands in the same bucket and still
  // matches by hash.
  t.Name = {Tag::Select, stack_.back().Hash};
  Pop();
  Push(t, Namespace::Html);
}

// Sizes and flags are compared first, so states that differ there never reach the walk through the
// containers. counts_ and buckets_ are left out because they follow from stack_. The next serial
// and script id count too, since later entries are linked by them.
bool FinderTree::SameState(const FinderTree& o) const {
  return stack_.size() == o.stack_.size() && overflow_ == o.overflow_ && formatting_.size() == o.formatting_.size() &&
         framesetOk_ == o.framesetOk_ && bodyStarted_ == o.bodyStarted_ && frameset_ == o.frameset_ &&
         stack_ == o.stack_ && formatting_ == o.formatting_ && scripts_ == o.scripts_ && deep_ == o.deep_ &&
         nextSerial_ == o.nextSerial_ && nextScriptId_ == o.nextScriptId_;
}

// Has an answer for an empty stack too: a plain html root. The reference may point into stack_ or
// deep_, so it must not be used after a push or pop.
const FinderTree::Entry& FinderTree::Current() const {
  static const Entry kRoot{0, Tag::Html, Namespace::Html, 0, -1};
  if (overflow_ > 0) {
    // A deep element is its namespace's plain element, unless it is one of those deep_ keeps.
    static const Entry kDeepHtml{0, Tag::Other, Namespace::Html, 0, -1};
    static const Entry kDeepSvg{0, Tag::Other, Namespace::Svg, 0, -1};
    static const Entry kDeepMath{0, Tag::Other, Namespace::MathMl, 0, -1};
    if (!deep_.empty() && deep_.back().Depth == Depth()) return deep_.back().E;
    // An element not kept in deep_ has its parent's namespace, so the nearest kept one below it
    // decides, or the top real entry if none is kept. With an HTML div kept inside a deep
    // foreignObject, a further div on top of it is answered as plain HTML.
    const Namespace ns = deep_.empty() ? stack_.back().Ns : deep_.back().E.Ns;
    return ns == Namespace::Html ? kDeepHtml : ns == Namespace::Svg ? kDeepSvg : kDeepMath;
  }
  return stack_.empty() ? kRoot : stack_.back();
}

// The same test serves three purposes: these elements bound a scope, count as special, and may be
// integration points when pushed.
bool FinderTree::ForeignScopeMarker(const Entry& e) {
  if (e.Ns == Namespace::MathMl)
    return e.Id == Tag::Mi || e.Id == Tag::Mo || e.Id == Tag::Mn || e.Id == Tag::Ms || e.Id == Tag::Mtext ||
           e.Id == Tag::AnnotationXml;
  if (e.Ns == Namespace::Svg) return e.Id == Tag::ForeignObject || e.Id == Tag::Desc || e.Id == Tag::Title;
  return false;
}

bool FinderTree::Special(const Entry& e) {
  return e.Ns == Namespace::Html ? (TagFlags(e.Id) & kSpecial) != 0 : ForeignScopeMarker(e);
}

void FinderTree::StartBody() {
  // Content in a template does not start the document's body. Past the depth limit the template
  // flag is not tracked, so the body is taken as started there.
  if (overflow_ > 0 || !(Current().Flags & kInTemplate)) bodyStarted_ = true;
}

void FinderTree::NonSpaceText() {
  framesetOk_ = false;
  StartBody();
}

bool FinderTree::CdataAllowed() const { return Current().Ns != Namespace::Html; }

bool FinderTree::TakeDepthLimit() {
  // True once after the limit is hit; later calls give false until Reset.
  if (!depthHit_ || depthReported_) return false;
  depthReported_ = true;
  return true;
}

// Whether a start tag is handled by the foreign-content rules rather than the insertion mode's.
bool FinderTree::Foreign(const StartTagToken& t) const {
  const Entry& c = Current();
  if (c.Ns == Namespace::Html) return false;
  // In a MathML text element every start tag but these two goes to the HTML rules, so a div in an
  // mi is HTML while an mglyph stays MathML.
  if ((c.Flags & kMathTextIp) && t.Name.Id != Tag::Mglyph && t.Name.Id != Tag::Malignmark) return false;
  if (c.Ns == Namespace::MathMl && c.Id == Tag::AnnotationXml && t.Name.Id == Tag::Svg) return false;
  return (c.Flags & kHtmlIp) == 0;
}

Tag FinderTree::TableMode() const {
  // Each entry carries the index of the nearest table-related element at or below it, so the mode
  // is read without a walk. Tag::Other stands for the plain in-body case.
  if (overflow_ > 0 || stack_.empty() || stack_.back().TableCtx < 0) return Tag::Other;
  return stack_[static_cast<size_t>(stack_.back().TableCtx)].Id;
}

void FinderTree::Push(const StartTagToken& t, Namespace ns) {
  ++steps_;
  if (overflow_ > 0 || stack_.size() >= maxDepth_) {
    // The parent has to be read before overflow_ grows, since Current answers for the new depth
    // afterwards.
    const Entry& parent = Current();
    ++overflow_;
    depthHit_ = true;
    Entry e;
    e.Id = t.Name.Id;
    e.Ns = ns;
    if (ns != Namespace::Html && ForeignScopeMarker(e)) {
      if (ns == Namespace::MathMl && e.Id != Tag::AnnotationXml) e.Flags |= kMathTextIp;
      if (ns == Namespace::Svg || t.HtmlAnnotation) e.Flags |= kHtmlIp;
    }
    // Kept only where the namespace changes or the element is an integration point. Current works
    // out the others, and the list cannot outgrow maxDepth_.
    if ((e.Ns != parent.Ns || e.Flags != 0) && deep_.size() < maxDepth_) deep_.push_back({static_cast<uint32_t>(Depth()), e});
    return;
  }
  Entry e;
  e.Hash = t.Name.Hash;
  e.Id = t.Name.Id;
  e.Ns = ns;
  const Entry* parent = stack_.empty() ? nullptr : &stack_.back();
  // Flags are handed down from the parent, so looking at the top entry is enough to know that a
  // select or template is open around it: an option in a legacy select has kInSelect as well.
  e.Flags = parent ? parent->Flags & (kInSelect | kSelectInTable | kInTemplate) : 0;
  e.TableCtx = parent ? parent->TableCtx : -1;
  if (ns == Namespace::Html) {
    if (e.Id == Tag::Select && legacySelect_) {
      // A select opened in a table mode (one of a template's contents too) is closed by table tags.
      const Tag mode = TableMode();
      const bool table = mode != Tag::Other && mode != Tag::Colgroup &&
                         (mode != Tag::Template || (stack_[static_cast<size_t>(parent->TableCtx)].Flags & kTemplateTable));
      e.Flags |= kInSelect | (table ? kSelectInTable : 0);
    }
    if (e.Id == Tag::Template) {
      // A template's contents follow the template's own rules even inside a select, so the select
      // flags stop here.
      e.Flags = static_cast<uint16_t>((e.Flags & ~(kInSelect | kSelectInTable)) | kInTemplate);
    }
    // This is the index the entry gets from push_back below; an element of table context refers to
    // itself.
    if (TagFlags(e.Id) & kTableCtx) e.TableCtx = static_cast<int32_t>(stack_.size());
    // An empty entry, with serial 0, is the marker.
    if (IsMarkerTag(e.Id)) formatting_.push_back({});
    // counts_ covers HTML elements only, while buckets_ takes entries of each namespace.
    ++counts_[static_cast<size_t>(e.Id)];
  } else if (ForeignScopeMarker(e)) {
    if (ns == Namespace::MathMl && e.Id != Tag::AnnotationXml) e.Flags |= kMathTextIp;
    if (ns == Namespace::Svg || t.HtmlAnnotation) e.Flags |= kHtmlIp;
  }
  ++buckets_[e.Hash & (kBuckets - 1)];
  stack_.push_back(e);
}

void FinderTree::Pop() {
  ++steps_;
  // The depth is taken before anything shrinks: a script belongs to the element at exactly this
  // depth, and its id is queued as that element leaves.
  const uint32_t depth = static_cast<uint32_t>(Depth());
  if (!scripts_.empty() && scripts_.back().Depth == depth) {
    closed_.push_back(scripts_.back().Id);
    scripts_.pop_back();
  }
  if (overflow_ > 0) {
    // Must come before overflow_ goes down, or the depth would no longer match the kept entry.
    if (!deep_.empty() && deep_.back().Depth == Depth()) deep_.pop_back();
    --overflow_;
    return;
  }
  if (stack_.empty()) return;
  // A copy, because the entry is still needed after pop_back.
  const Entry e = stack_.back();
  if (e.Ns == Namespace::Html) --counts_[static_cast<size_t>(e.Id)];
  --buckets_[e.Hash & (kBuckets - 1)];
  stack_.pop_back();
  // The formatting entry stays listed but off the stack, which is what lets Reconstruct open it
  // again later.
  if (e.Serial) FormattingLeftStack(e.Serial);
  if (e.Ns == Namespace::Html && IsMarkerTag(e.Id)) {
    // Leaving a marker element clears the list back to its marker.
    while (!formatting_.empty()) {
      const bool marker = formatting_.back().Serial == 0;
      formatting_.pop_back();
      if (marker) break;
    }
  }
}

// Finding nothing is normal: the entry may already have been dropped from the list, for instance
// by AdoptionEnd or by the kMaxFormatting limit.
void FinderTree::FormattingLeftStack(uint32_t serial) {
  for (size_t i = formatting_.size(); i-- > 0;) {
    ++steps_;
    if (formatting_[i].Serial == serial) {
      formatting_[i].OnStack = false;
      return;
    }
  }
}

int FinderTree::FindFormatting(Tag id) const {
  // Searches from the newest entry back and stops at a marker, so formatting opened outside a
  // table cell is not found from within it.
  for (size_t i = formatting_.size(); i-- > 0;) {
    if (formatting_[i].Serial == 0) return -1;
    if (formatting_[i].Id == id) return static_cast<int>(i);
  }
  return -1;
}

int FinderTree::StackIndexOf(uint32_t serial) {
  for (size_t i = stack_.size(); i-- > 0;) {
    ++steps_;
    if (stack_[i].Serial == serial) return static_cast<int>(i);
  }
  return -1;
}

// To be called right after the element was pushed, because it ties the list entry to the top of
// the stack. Past the depth limit the element is not on stack_, so nothing is recorded.
void FinderTree::AddFormatting(const StartTagToken& t) {
  if (overflow_ > 0 || stack_.empty()) return;
  int alike = 0;
  size_t earliest = formatting_.size();
  for (size_t i = formatting_.size(); i-- > 0;) {
    ++steps_;
    const Formatting& f = formatting_[i];
    if (f.Serial == 0) break;
    if (f.Id == t.Name.Id && f.AttributesHash == t.AttributesHash) {
      ++alike;
      // The search runs backwards, so this ends up at the oldest alike entry. With three equal b
      // elements listed, a fourth removes the first of them and the count stays at three.
      earliest = i;
    }
  }
  if (alike >= kSameFormatting) formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(earliest));
  if (formatting_.size() >= kMaxFormatting) formatting_.erase(formatting_.begin());
  // The shared serial links the stack entry to its list entry, so either can be found from the
  // other although indices shift.
  stack_.back().Serial = nextSerial_;
  formatting_.push_back({nextSerial_++, t.Name.Hash, t.AttributesHash, t.Name.Id, true});
}

// Reopens the formatting elements closed since the last marker (a text or a start tag in body).
void FinderTree::Reconstruct() {
  // The last entry alone settles whether there is anything to do: a marker or an element still
  // open means no.
  if (formatting_.empty() || formatting_.back().Serial == 0 || formatting_.back().OnStack) return;
  if (overflow_ > 0) return;
  // Goes back to the first closed entry after a marker or an open element. For b open, i closed
  // and u closed, the index falls from 2 to 1, and i and u are reopened in that order.
  size_t i = formatting_.size() - 1;
  while (i > 0 && formatting_[i - 1].Serial != 0 && !formatting_[i - 1].OnStack) --i;
  // Stopping at the limit keeps Push from overflowing, so stack_.back() below is the element just
  // pushed.
  for (; i < formatting_.size() && stack_.size() < maxDepth_; ++i) {
    // The reference outlives Push because formatting elements put no marker on this list.
    Formatting& f = formatting_[i];
    StartTagToken t;
    t.Name = {f.Id, f.Hash};
    Push(t, Namespace::Html);
    f.Serial = stack_.back().Serial = nextSerial_++;
    f.OnStack = true;
  }
}

void FinderTree::Text(bool nonSpace, bool nonNul) {
  // Counts even past the depth limit, where the rest of the method is skipped.
  if (nonSpace) NonSpaceText();
  if (!nonNul || overflow_ > 0) return;
  if (frameset_) return;
  if (CurrentIs(Tag::Colgroup)) {
    if (!nonSpace) return;  // blanks stay in a column group, other text ends it
    Pop();
  }
  const Entry& c = Current();
  // Text directly in a foreign element reopens nothing, unless the element is an integration
  // point.
  if (c.Ns != Namespace::Html && !(c.Flags & (kHtmlIp | kMathTextIp))) return;
  if (c.Ns == Namespace::Html && (c.Flags & kInSelect)) return;
  // Blanks between the parts of a table reopen nothing, while other text there does.
  const bool tableSection = c.Ns == Namespace::Html && (c.Id == Tag::Table || IsSection(c.Id) || c.Id == Tag::Tr);
  if (tableSection && !nonSpace) return;
  Reconstruct();
}

// The argument is the number of elements to keep, so PopTo(i) also closes the one at index i: with
// five open, PopTo(3) leaves indices 0 to 2.
void FinderTree::PopTo(size_t depth) {
  while (Depth() > depth) Pop();
}

// Takes one element out from under those above it, which stay open and move down by one.
void FinderTree::EraseAt(size_t index) {
  ++steps_;
  // Depths count from one and indices from zero. A script at this depth is closed, and those above
  // follow their elements down.
  const uint32_t depth = static_cast<uint32_t>(index + 1);
  for (size_t i = scripts_.size(); i-- > 0;) {
    if (scripts_[i].Depth == depth) {
      closed_.push_back(scripts_[i].Id);
      scripts_.erase(scripts_.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (scripts_[i].Depth > depth) {
      --scripts_[i].Depth;
    }
  }
  const Entry e = stack_[index];
  if (e.Ns == Namespace::Html) --counts_[static_cast<size_t>(e.Id)];
  --buckets_[e.Hash & (kBuckets - 1)];
  stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(index));
  if (e.Serial) FormattingLeftStack(e.Serial);
  // Indices above moved down by one; recompute what refers to them.
  for (size_t i = index; i < stack_.size(); ++i) {
    Entry& x = stack_[i];
    const Entry* parent = i == 0 ? nullptr : &stack_[i - 1];
    const bool own = x.Ns == Namespace::Html && (TagFlags(x.Id) & kTableCtx);
    // Going upwards matters: each entry copies the context of the one below, which has been
    // corrected already.
    x.TableCtx = own ? static_cast<int32_t>(i) : parent ? parent->TableCtx : -1;
  }
}

int FinderTree::FindOpen(TagName name) {
  // A zero count ends the search before the walk. Known names are counted exactly; unknown ones
  // share buckets, so the walk below still compares the hash.
  if (name.Id != Tag::Other ? counts_[static_cast<size_t>(name.Id)] == 0
                            : buckets_[name.Hash & (kBuckets - 1)] == 0)
    return -1;
  for (size_t i = stack_.size(); i-- > 0;) {
    ++steps_;
    const Entry& e = stack_[i];
    if (e.Ns == Namespace::Html && e.Id == name.Id && (name.Id != Tag::Other || e.Hash == name.Hash))
      return static_cast<int>(i);
  }
  return -1;
}

// Gives the index of the innermost match, or -1 when a boundary comes first. Asking for H1 finds a
// heading of any level, so an open h3 answers it; that is why a zero count of h1 does not end the
// search in default scope.
int FinderTree::InScope(TagName name, Scope scope) {
  if (counts_[static_cast<size_t>(name.Id)] == 0 && !(name.Id == Tag::H1 && scope == Scope::Default)) return -1;
  for (size_t i = stack_.size(); i-- > 0;) {
    ++steps_;
    const Entry& e = stack_[i];
    const bool html = e.Ns == Namespace::Html;
    if (html && (e.Id == name.Id || (name.Id == Tag::H1 && IsHeading(e.Id)))) return static_cast<int>(i);
    switch (scope) {
      case Scope::Select:
        // The other way round from the rest: everything but option and optgroup is a boundary.
        if (!(html && (e.Id == Tag::Optgroup || e.Id == Tag::Option))) return -1;
        continue;
      case Scope::Table:
        if (html && (e.Id == Tag::Html || e.Id == Tag::Table || e.Id == Tag::Template)) return -1;
        // Skips the general check at the end of the loop, so neither a cell nor a foreign element
        // bounds table scope.
        continue;
      case Scope::Button:
        if (html && e.Id == Tag::Button) return -1;
        break;
      case Scope::ListItem:
        if (html && (e.Id == Tag::Ol || e.Id == Tag::Ul)) return -1;
        break;
      case Scope::Default:
        break;
    }
    if (html ? (TagFlags(e.Id) & kScopeMarker) != 0 : ForeignScopeMarker(e)) return -1;
  }
  return -1;
}

// Closes the match and everything above it; when it is not in scope the stack is left alone.
bool FinderTree::CloseInScope(TagName name, Scope scope) {
  const int i = InScope(name, scope);
  if (i >= 0) PopTo(static_cast<size_t>(i));
  return i >= 0;
}

void FinderTree::ClosePInButtonScope() { CloseInScope(Name(Tag::P), Scope::Button); }

// Looks at no scope, so it closes across boundaries; where scope matters, callers check it first.
// A name that is not open changes nothing.
void FinderTree::PopUntil(TagName name) {
  int i = FindOpen(name);
  if (i >= 0) PopTo(static_cast<size_t>(i));
}

void FinderTree::PopToHtmlOrIntegrationPoint() {
  // The loop ends at the latest on an empty stack, for which Current gives an HTML root.
  while (true) {
    const Entry& c = Current();
    if (c.Ns == Namespace::Html || (c.Flags & (kHtmlIp | kMathTextIp))) return;
    Pop();
  }
}

void FinderTree::ClearTo(std::initializer_list<Tag> stops) {
  while (!stack_.empty() || overflow_ > 0) {
    const Entry& c = Current();
    // Elements past the depth limit are popped whatever they are; after that the loop stops at a
    // listed element or when the stack is empty.
    if (overflow_ == 0 && c.Ns == Namespace::Html && std::find(stops.begin(), stops.end(), c.Id) != stops.end())
      return;
    Pop();
  }
}

StartTagOutcome FinderTree::StartTag(const StartTagToken& t) {
  StartTagOutcome out;
  ++steps_;
  if (frameset_) {
    // In a frameset every start tag is ignored but these (frame and frameset make elements whose
    // handlers and sources run); after it, frame and frameset are ignored too: reporting them costs
    // a scan, not a missed script.
    out.Acted = t.Name.Id == Tag::Html || t.Name.Id == Tag::Noframes || t.Name.Id == Tag::Frame ||
                t.Name.Id == Tag::Frameset;
    if (t.Name.Id == Tag::Noframes) out.Mode = TextMode::RawText;
    return out;
  }
  for (int round = 0; round < kMaxReprocess; ++round) {
    // A false from the HTML rules means elements were popped, so the next round must judge
    // namespace and mode afresh.
    if (!Foreign(t)) {
      if (HtmlStartTag(t, out)) return out;
      continue;
    }
    // These tags end foreign content: a div in an svg pops the svg here, and the next round takes
    // it as HTML. A font does so only with a color, face or size attribute.
    if ((TagFlags(t.Name.Id) & kBreakout) || (t.Name.Id == Tag::Font && t.FontWithAttributes)) {
      PopToHtmlOrIntegrationPoint();
      continue;
    }
    // A foreign start tag takes the namespace of the element it lands in.
    const Namespace ns = Current().Ns;
    out.Acted = true;
    out.Ns = ns;
    if (ns == Namespace::Svg && t.Name.Id == Tag::Script) {
      out.Script = true;
      // A self-closing script gets an id too, but is not entered in scripts_, so it never turns up
      // in closed_.
      out.ScriptId = nextScriptId_++;
    }
    if (!t.SelfClosing) {
      Push(t, ns);
      // Recorded after the push, so the depth is the script's own, the value Pop and EraseAt
      // compare with.
      if (out.Script) scripts_.push_back({static_cast<uint32_t>(Depth()), out.ScriptId});
    }
    return out;
  }
  return out;
}

// A start tag that creates an HTML element (pushed unless it is void), or one whose text is read in a
// text mode of its own (script data for a script).
bool FinderTree::HtmlElement(const StartTagToken& t, StartTagOutcome& out, bool push) {
  out.Acted = true;
  out.Ns = Namespace::Html;
  if (push) Push(t, Namespace::Html);
  return true;
}

// Such elements are not pushed, so the stack is unchanged while their text is read.
bool FinderTree::HtmlText(StartTagOutcome& out, TextMode mode) {
  out.Acted = true;
  out.Ns = Namespace::Html;
  out.Mode = mode;
  out.Script = mode == TextMode::ScriptData;
  return true;
}

// True means the tag is dealt with, which includes being ignored: out.Acted then stays false.
// False asks StartTag for another round. The order of the checks matters, as template, select and
// table rules take precedence over those for the body.
bool FinderTree::HtmlStartTag(const StartTagToken& t, StartTagOutcome& out) {
  const Tag id = t.Name.Id;
  const uint16_t flags = TagFlags(id);
  const auto element = [&](bool push) { return HtmlElement(t, out, push); };
  const auto text = [&](TextMode mode) { return HtmlText(out, mode); };

  if (!IsHeadTag(id) && id != Tag::Html && id != Tag::Head && id != Tag::Noscript && id != Tag::Frameset)
    StartBody();

  // A template's first tag sets how its contents parse; after a col they are a column group, which
  // ignores every tag but col and template.
  if (CurrentIs(Tag::Template)) {
    Entry& tpl = stack_.back();
    if (!(tpl.Flags & kTemplateModeSet) && !IsHeadTag(id)) {
      // A first tr sets the table flag, a first col both the table and the column flag, and a
      // table or div neither; the mode is then fixed for this template.
      tpl.Flags |= kTemplateModeSet | (id == Tag::Col ? kTemplateColumns : 0) |
                   (IsTableStructure(id) && id != Tag::Table ? kTemplateTable : 0);
    }
    if ((tpl.Flags & kTemplateColumns) && id != Tag::Template) return id == Tag::Col ? element(false) : true;
  }

  // The flag is set only under the legacy reading, so otherwise a select's contents run through
  // the rules below.
  if (overflow_ == 0 && (Current().Flags & kInSelect)) {
    bool handled = false;
    const bool done = LegacySelectStartTag(t, out, handled);
    if (handled) return done;
  }

  // In a column group any tag goes to the table rules, because nearly any tag ends the group.
  if (IsTableStructure(id) || TableMode() == Tag::Colgroup) {
    bool handled = false;
    const bool done = TableStartTag(t, out, handled);
    if (handled) return done;
  }

  if (id == Tag::Form) {
    // In a table, row group or row a form is inserted and popped at once (ignored within a template).
    const Tag mode = TableMode();
    if (mode == Tag::Table || IsSection(mode) || mode == Tag::Tr)
      return (Current().Flags & kInTemplate) ? true : element(false);
  }

  if (Reconstructs(id)) {
    if (id == Tag::A) {
      // An open a ends before another starts.
      const int entry = FindFormatting(Tag::A);
      if (entry >= 0) {
        // The serial is remembered rather than the index, because AdoptionEnd may remove the entry
        // and shift the list.
        const uint32_t serial = formatting_[static_cast<size_t>(entry)].Serial;
        AdoptionEnd(t.Name);
        // AdoptionEnd leaves both list and stack alone when the a is out of scope, so whatever
        // remains of it is removed here.
        for (size_t i = 0; i < formatting_.size(); ++i)
          if (formatting_[i].Serial == serial) formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(i));
        const int open = StackIndexOf(serial);
        if (open >= 0) EraseAt(static_cast<size_t>(open));
      }
    } else if (id == Tag::Nobr && InScope(t.Name, Scope::Default) >= 0) {
      AdoptionEnd(t.Name);
    }
    Reconstruct();
  }

  switch (id) {
    // The html, head and body elements are reported but not pushed, so the stack holds just what
    // is open below them, and an empty stack is normal.
    case Tag::Html: return element(false);
    case Tag::Body:
      framesetOk_ = false;
      return element(false);
    case Tag::Head: case Tag::Base: case Tag::Basefont: case Tag::Bgsound: case Tag::Link: case Tag::Meta:
      return element(false);
    case Tag::Title: return text(TextMode::RcData);
    case Tag::Noscript: case Tag::Noframes: case Tag::Style: case Tag::Noembed:
      return text(TextMode::RawText);
    case Tag::Script: return text(TextMode::ScriptData);
    case Tag::Template: return element(true);
    case Tag::Frameset:
      // Before the body a frameset is always taken; in it, only while frameset-ok holds.
      if ((bodyStarted_ && !framesetOk_) || (Current().Flags & kInTemplate) || overflow_ > 0) return true;
      // Closes everything, open SVG scripts included. From here on the frameset branch of StartTag
      // handles the tags.
      PopTo(0);
      frameset_ = true;
      return element(false);
    case Tag::Li: case Tag::Dd: case Tag::Dt: {
      framesetOk_ = false;
      for (size_t i = stack_.size(); overflow_ == 0 && i-- > 0;) {
        ++steps_;
        const Entry& e = stack_[i];
        const bool same = e.Ns == Namespace::Html &&
                          (id == Tag::Li ? e.Id == Tag::Li : (e.Id == Tag::Dd || e.Id == Tag::Dt));
        if (same) {
          PopTo(i);
          break;
        }
        // Any other special element stops the search. In li, div, li the first li is closed, while
        // in li, ul, li the ul protects the outer one.
        if (Special(e) && !(e.Ns == Namespace::Html &&
                            (e.Id == Tag::Address || e.Id == Tag::Div || e.Id == Tag::P)))
          break;
      }
      ClosePInButtonScope();
      return element(true);
    }
    case Tag::H1: case Tag::H2: case Tag::H3: case Tag::H4: case Tag::H5: case Tag::H6:
      ClosePInButtonScope();
      // Only a heading that is the current node is closed; one further down stays open.
      if (overflow_ == 0 && Current().Ns == Namespace::Html && IsHeading(Current().Id)) Pop();
      return element(true);
    case Tag::Button:
      if (overflow_ == 0) CloseInScope(t.Name, Scope::Default);
      framesetOk_ = false;
      return element(true);
    case Tag::Plaintext:
      ClosePInButtonScope();
      return text(TextMode::PlainText);
    case Tag::Xmp:
      ClosePInButtonScope();
      framesetOk_ = false;
      return text(TextMode::RawText);
    case Tag::Iframe:
      framesetOk_ = false;
      return text(TextMode::RawText);
    case Tag::Textarea:
      framesetOk_ = false;
      return text(TextMode::RcData);
    case Tag::Select:
      // A select inside a select ends the outer one.
      if (!legacySelect_ && overflow_ == 0 && InScope(t.Name, Scope::Default) >= 0) {
        PopUntil(t.Name);
        // Acted stays false, so this tag closes the outer select without making a new one.
        return true;
      }
      framesetOk_ = false;
      return element(true);
    case Tag::Option: case Tag::Optgroup:
      // An option closes what is implied but stays in its optgroup, while a new optgroup closes
      // the old one as well.
      if (!legacySelect_ && overflow_ == 0 && InScope(Name(Tag::Select), Scope::Default) >= 0)
        GenerateImpliedEndTags(id == Tag::Option);
      else if (CurrentIs(Tag::Option)) Pop();
      return element(true);
    case Tag::Hr:
      if (overflow_ == 0) ClosePInButtonScope();
      if (!legacySelect_ && overflow_ == 0 && InScope(Name(Tag::Select), Scope::Default) >= 0) GenerateImpliedEndTags(false);
      framesetOk_ = false;
      return element(false);
    case Tag::Input:
      // An input ends an open select.
      if (!legacySelect_ && overflow_ == 0 && InScope(Name(Tag::Select), Scope::Default) >= 0)
        PopUntil(Name(Tag::Select));
      // A hidden input alone does not stop a later frameset from replacing the body.
      if (!t.HiddenInput) framesetOk_ = false;
      return element(false);
    case Tag::Math: case Tag::Svg:
      out.Acted = true;
      out.Ns = id == Tag::Math ? Namespace::MathMl : Namespace::Svg;
      if (!t.SelfClosing) Push(t, out.Ns);
      return true;
    default:
      if ((flags & kClosesP) && overflow_ == 0) ClosePInButtonScope();
      if (flags & kNotFramesetOk) framesetOk_ = false;
      element((flags & kVoid) == 0);
      // Follows the push directly, since AddFormatting marks the top of the stack. No formatting
      // element is void, so it is there.
      if (flags & kFormatting) AddFormatting(t);
      return true;
  }
}

// The select content model engines followed before: in a select most start tags are ignored.
bool FinderTree::LegacySelectStartTag(const StartTagToken& t, StartTagOutcome& out, bool& handled) {
  const Tag id = t.Name.Id;
  // Each case here settles the tag, so handled never goes back to false. Those that return false
  // have closed the select, and the tag is tried again outside it.
  handled = true;
  const auto element = [&](bool push) { return HtmlElement(t, out, push); };
  const auto text = [&](TextMode mode) { return HtmlText(out, mode); };
  switch (id) {
    case Tag::Html: return element(false);
    case Tag::Option:
      if (CurrentIs(Tag::Option)) Pop();
      return element(true);
    case Tag::Optgroup:
      if (CurrentIs(Tag::Option)) Pop();
      if (CurrentIs(Tag::Optgroup)) Pop();
      return element(true);
    case Tag::Hr:
      if (CurrentIs(Tag::Option)) Pop();
      if (CurrentIs(Tag::Optgroup)) Pop();
      return element(false);
    case Tag::Select:
      PopUntil(Name(Tag::Select));
      return true;
    case Tag::Input: case Tag::Keygen: case Tag::Textarea:
      PopUntil(Name(Tag::Select));
      return false;
    case Tag::Script: return text(TextMode::ScriptData);
    case Tag::Template: return element(true);
    case Tag::Caption: case Tag::Table: case Tag::Tbody: case Tag::Tfoot: case Tag::Thead:
    case Tag::Tr: case Tag::Td: case Tag::Th:
      // Inside a select that was not opened in a table these tags are ignored; otherwise they
      // close it and go on to the table.
      if (!(Current().Flags & kSelectInTable)) return true;
      PopUntil(Name(Tag::Select));
      return false;
    default:
      return true;  // ignored
  }
}

void FinderTree::GenerateImpliedEndTags(bool exceptOptgroup) {
  // Stops at the first element whose end is not implied, so p within li are both closed but a div
  // below them stays.
  while (overflow_ == 0 && !stack_.empty() && stack_.back().Ns == Namespace::Html) {
    const Tag c = stack_.back().Id;
    const bool implied = c == Tag::Dd || c == Tag::Dt || c == Tag::Li || c == Tag::Option || c == Tag::P ||
                         c == Tag::Rb || c == Tag::Rp || c == Tag::Rt || c == Tag::Rtc ||
                         (c == Tag::Optgroup && !exceptOptgroup);
    if (!implied) return;
    Pop();
  }
}

// Start tags of table structure, by the table insertion mode the stack is in. `handled` stays false
// when the in-body rules apply instead.
bool FinderTree::TableStartTag(const StartTagToken& t, StartTagOutcome& out, bool& handled) {
  const Tag id = t.Name.Id;
  const Tag mode = TableMode();
  handled = true;
  const auto push = [&](Tag what) {
    StartTagToken implied;
    // Looked up by name to get the real hash, which Push stores with the element and uses for its
    // bucket.
    implied.Name = LookupTag(what == Tag::Tbody ? "tbody" : what == Tag::Tr ? "tr" : "colgroup");
    Push(implied, Namespace::Html);
  };
  const auto element = [&](bool pushIt) {
    out.Acted = true;
    out.Ns = Namespace::Html;
    if (pushIt) Push(t, Namespace::Html);
    return true;
  };
  switch (mode) {
    case Tag::Td: case Tag::Th:
      if (id == Tag::Table) break;  // a table inside a cell
      {
        // Whichever of the two is further up the stack is the innermost cell; a kind not in scope
        // gives -1 and loses.
        int cell = std::max(InScope(Name(Tag::Td), Scope::Table), InScope(Name(Tag::Th), Scope::Table));
        if (cell < 0) return true;
        PopTo(static_cast<size_t>(cell));
      }
      // The cell is closed and the tag is tried again in the row's mode.
      return false;
    case Tag::Tr:
      if (id == Tag::Td || id == Tag::Th) {
        ClearTo({Tag::Tr, Tag::Template, Tag::Html});
        return element(true);
      }
      if (InScope(Name(Tag::Tr), Scope::Table) < 0) return true;
      ClearTo({Tag::Tr, Tag::Template, Tag::Html});
      Pop();
      return false;
    case Tag::Tbody: case Tag::Thead: case Tag::Tfoot:
      if (id == Tag::Tr || id == Tag::Td || id == Tag::Th) {
        ClearTo({Tag::Tbody, Tag::Thead, Tag::Tfoot, Tag::Template, Tag::Html});
        // A cell directly in a row group gets the row it lacks.
        if (id != Tag::Tr) push(Tag::Tr);
        return element(true);
      }
      if (InScope(Name(Tag::Tbody), Scope::Table) < 0 && InScope(Name(Tag::Thead), Scope::Table) < 0 &&
          InScope(Name(Tag::Tfoot), Scope::Table) < 0)
        return true;
      ClearTo({Tag::Tbody, Tag::Thead, Tag::Tfoot, Tag::Template, Tag::Html});
      Pop();
      return false;
    case Tag::Caption:
      if (id == Tag::Table) break;  // a table inside a caption
      if (InScope(Name(Tag::Caption), Scope::Table) < 0) return true;
      PopUntil(Name(Tag::Caption));
      return false;
    case Tag::Colgroup:
      // A column group takes col and template; anything else ends it.
      if (id == Tag::Col) return element(false);
      if (id == Tag::Template || id == Tag::Html) break;
      if (!CurrentIs(Tag::Colgroup)) return true;
      Pop();
      return false;
    case Tag::Table:
      // Closes whatever stands open directly in the table, so that the new part becomes a child of
      // the table itself.
      ClearTo({Tag::Table, Tag::Template, Tag::Html});
      switch (id) {
        case Tag::Caption: case Tag::Colgroup: case Tag::Tbody: case Tag::Thead: case Tag::Tfoot:
          return element(true);
        case Tag::Col:
          push(Tag::Colgroup);
          return element(false);
        case Tag::Tr:
          push(Tag::Tbody);
          return element(true);
        case Tag::Td: case Tag::Th:
          // A td right after the table start leaves table, tbody, tr and td on the stack.
          push(Tag::Tbody);
          push(Tag::Tr);
          return element(true);
        case Tag::Table:
          if (InScope(Name(Tag::Table), Scope::Table) < 0) return true;
          PopUntil(Name(Tag::Table));
          // A table start tag directly in a table, not in a cell, closes the open one and is then
          // tried again as its sibling.
          return false;
        default:
          break;
      }
      break;
    case Tag::Template:
      // Contents that began with table structure take more of it; others parse as a body.
      if (id == Tag::Table) break;
      // In template mode the context index is that of the template itself, so this reads the flag
      // set by its first tag.
      if (!(stack_[static_cast<size_t>(stack_.back().TableCtx)].Flags & kTemplateTable)) return true;
      return element(id != Tag::Col);
    default:
      // In body these are ignored; a table start tag is an ordinary element.
      if (id == Tag::Table) break;
      return true;
  }
  handled = false;
  return true;
}

void FinderTree::EndTag(TagName name) {
  ++steps_;
  if (frameset_) return;
  if (overflow_ > 0) {
    // Which deep element it closes is not known: one of them, but never an SVG script that is the
    // current node by another name's end tag (a browser ignores an end tag no open element matches,
    // and the script's text goes on).
    if (CurrentScript() != 0 && name.Id != Tag::Script) return;
    Pop();
    return;
  }
  for (int round = 0; round < kMaxReprocess; ++round) {
    if (Current().Ns == Namespace::Html) {
      if (HtmlEndTag(name)) return;
      continue;
    }
    // These two end tags leave foreign content as breakout start tags do, and are then tried under
    // the HTML rules.
    if (name.Id == Tag::P || name.Id == Tag::Br) {
      PopToHtmlOrIntegrationPoint();
      continue;
    }
    // Walk down through foreign elements; the first HTML one hands the token to the HTML rules.
    size_t i = stack_.size();
    // With an empty bucket no open element can match, so the walk only looks for the nearest HTML
    // element.
    const bool present = buckets_[name.Hash & (kBuckets - 1)] != 0;
    while (i-- > 0) {
      ++steps_;
      const Entry& e = stack_[i];
      if (e.Ns == Namespace::Html) break;
      if (present && e.Hash == name.Hash) {
        PopTo(i);
        return;
      }
    }
    HtmlEndTag(name);
    return;
  }
}

bool FinderTree::HtmlEndTag(TagName name) {
  const Tag id = name.Id;
  if (overflow_ == 0 && (Current().Flags & kInSelect)) {
    switch (id) {
      case Tag::Option:
        if (CurrentIs(Tag::Option)) Pop();
        return true;
      case Tag::Optgroup:
        // An option directly in the optgroup is closed first, so the next line finds the group on
        // top.
        if (CurrentIs(Tag::Option) && stack_.size() >= 2 && IsHtml(stack_[stack_.size() - 2], Tag::Optgroup)) Pop();
        if (CurrentIs(Tag::Optgroup)) Pop();
        return true;
      case Tag::Select:
        if (InScope(name, Scope::Select) >= 0) PopUntil(name);
        return true;
      case Tag::Template:
        break;
      case Tag::Caption: case Tag::Table: case Tag::Tbody: case Tag::Tfoot: case Tag::Thead:
      case Tag::Tr: case Tag::Td: case Tag::Th:
        if (!(Current().Flags & kSelectInTable) || InScope(name, Scope::Table) < 0) return true;
        PopUntil(Name(Tag::Select));
        // With the select gone the end tag is tried again on the table.
        return false;
      default:
        return true;
    }
  }
  if (IsTableStructure(id) || id == Tag::Body || id == Tag::Html || TableMode() == Tag::Colgroup) {
    bool handled = false;
    const bool done = TableEndTag(name, handled);
    if (handled) return done;
  }
  const uint16_t flags = TagFlags(id);
  switch (id) {
    case Tag::Template:
      PopUntil(name);
      return true;
    case Tag::Select:
      if (legacySelect_) break;
      CloseInScope(name, Scope::Default);
      return true;
    case Tag::Body: case Tag::Html:
      StartBody();
      return true;  // the stack stays; later tags are handled in body again
    case Tag::P:
      CloseInScope(name, Scope::Button);
      return true;
    case Tag::Li:
      CloseInScope(name, Scope::ListItem);
      return true;
    case Tag::H1: case Tag::H2: case Tag::H3: case Tag::H4: case Tag::H5: case Tag::H6:
      CloseInScope(Name(Tag::H1), Scope::Default);  // any heading
      return true;
    case Tag::Form: {
      int i = InScope(name, Scope::Default);
      // Removes the form alone: elements opened in it and not yet closed stay open.
      if (i >= 0) EraseAt(static_cast<size_t>(i));
      return true;
    }
    case Tag::Br:
      // An end tag of br counts like a br start tag here: it starts the body and rules out a
      // frameset.
      StartBody();
      framesetOk_ = false;
      return true;
    default:
      break;
  }
  // The names dd and dt do not carry kBlockEnd in the table, so they are added by hand.
  if ((flags & kBlockEnd) || id == Tag::Dd || id == Tag::Dt) {
    CloseInScope(name, Scope::Default);
    return true;
  }
  if (flags & kFormatting) {
    AdoptionEnd(name);
    return true;
  }
  AnyOtherEndTag(name);
  return true;
}

bool FinderTree::TableEndTag(TagName name, bool& handled) {
  const Tag id = name.Id;
  const Tag mode = TableMode();
  handled = true;
  const bool ignoredInTable = id == Tag::Body || id == Tag::Caption || id == Tag::Col || id == Tag::Colgroup ||
                              id == Tag::Html || id == Tag::Tbody || id == Tag::Td || id == Tag::Tfoot ||
                              id == Tag::Th || id == Tag::Thead || id == Tag::Tr;
  switch (mode) {
    case Tag::Td: case Tag::Th:
      if (id == Tag::Td || id == Tag::Th) {
        // Elements left open in the cell are closed with it.
        if (InScope(name, Scope::Table) >= 0) PopUntil(name);
        return true;
      }
      if (id == Tag::Body || id == Tag::Caption || id == Tag::Col || id == Tag::Colgroup || id == Tag::Html)
        return true;
      if (InScope(name, Scope::Table) < 0) return true;
      PopTo(static_cast<size_t>(std::max(InScope(Name(Tag::Td), Scope::Table), InScope(Name(Tag::Th), Scope::Table))));
      // An end tag of the surrounding row, group or table closes the cell first and is then tried
      // again one level further out. It got here only if the element it names is open in table
      // scope.
      return false;
    case Tag::Tr:
      if (id == Tag::Tr || id == Tag::Table || IsSection(id)) {
        // Each needs an open row; a row group's end tag needs that group open too.
        if (InScope(Name(Tag::Tr), Scope::Table) < 0 || (IsSection(id) && InScope(name, Scope::Table) < 0))
          return true;
        ClearTo({Tag::Tr, Tag::Template, Tag::Html});
        Pop();
        // The row's own end tag is finished here; one for the group or table needs another round.
        return id == Tag::Tr;
      }
      if (ignoredInTable) return true;
      break;
    case Tag::Tbody: case Tag::Thead: case Tag::Tfoot:
      if (IsSection(id) || id == Tag::Table) {
        // A table end tag needs an open row group, a row group's end tag that one.
        const bool open = id != Tag::Table ? InScope(name, Scope::Table) >= 0
                                           : InScope(Name(Tag::Tbody), Scope::Table) >= 0 ||
                                                 InScope(Name(Tag::Thead), Scope::Table) >= 0 ||
                                                 InScope(Name(Tag::Tfoot), Scope::Table) >= 0;
        if (!open) return true;
        ClearTo({Tag::Tbody, Tag::Thead, Tag::Tfoot, Tag::Template, Tag::Html});
        Pop();
        // Likewise, a group's end tag is done, while the table's goes round again in table mode.
        return id != Tag::Table;
      }
      if (ignoredInTable) return true;
      break;
    case Tag::Caption:
      if (id == Tag::Caption || id == Tag::Table) {
        if (InScope(Name(Tag::Caption), Scope::Table) < 0) return true;
        PopUntil(Name(Tag::Caption));
        return id == Tag::Caption;
      }
      if (ignoredInTable) return true;
      break;
    case Tag::Colgroup:
      if (id == Tag::Col) return true;
      if (id == Tag::Template) break;
      if (!CurrentIs(Tag::Colgroup)) return true;
      Pop();
      // Any other end tag ends the column group and is tried again outside it.
      return id == Tag::Colgroup;
    case Tag::Table:
      if (id == Tag::Table) {
        if (InScope(name, Scope::Table) >= 0) PopUntil(name);
        return true;
      }
      if (ignoredInTable) return true;
      break;
    default:
      break;
  }
  handled = false;
  return true;
}

// The adoption agency's effect on the stack, without the list of active formatting elements.
void FinderTree::AdoptionEnd(TagName name) {
  const int entry = FindFormatting(name.Id);
  if (entry < 0) {
    // With no entry since the last marker, the tag is treated like the end tag of an ordinary
    // element.
    AnyOtherEndTag(name);
    return;
  }
  const uint32_t serial = formatting_[static_cast<size_t>(entry)].Serial;
  // An entry already closed has no stack element; just its list entry goes, so it is not reopened
  // later.
  const int f = formatting_[static_cast<size_t>(entry)].OnStack ? StackIndexOf(serial) : -1;
  if (f < 0) {
    formatting_.erase(formatting_.begin() + entry);
    return;
  }
  for (size_t i = stack_.size(); i-- > static_cast<size_t>(f) + 1;) {
    ++steps_;
    if (stack_[i].Ns == Namespace::Html ? (TagFlags(stack_[i].Id) & kScopeMarker) != 0 : ForeignScopeMarker(stack_[i]))
      return;  // not in scope: ignored
  }
  formatting_.erase(formatting_.begin() + entry);
  size_t top = stack_.size();
  // Zero can mean "none", because the search covers indices above f and f is at least 0.
  size_t lastSpecial = 0;
  for (size_t i = top; i-- > static_cast<size_t>(f) + 1;) {
    ++steps_;
    if (Special(stack_[i])) {
      lastSpecial = i;
      break;
    }
  }
  if (lastSpecial == 0) {
    // Without a special element above it, the element is closed with all above it. For div, b, i
    // an end tag of b pops i and b, and i stays listed to be reopened.
    PopTo(static_cast<size_t>(f));
    return;
  }
  // The special element stays open while the formatting around it goes. For b, div, i an end tag
  // of b first closes i, then takes out b and leaves div.
  PopTo(lastSpecial + 1);
  // Removes ordinary elements in between, keeping special and formatting ones. Going downwards
  // leaves the indices still to visit, and f itself, unchanged.
  for (size_t i = lastSpecial; i-- > static_cast<size_t>(f) + 1;) {
    const Entry& e = stack_[i];
    if (!Special(e) && !(e.Ns == Namespace::Html && (TagFlags(e.Id) & kFormatting))) EraseAt(i);
  }
  EraseAt(static_cast<size_t>(f));
}

void FinderTree::AnyOtherEndTag(TagName name) {
  if (name.Id == Tag::Other ? buckets_[name.Hash & (kBuckets - 1)] == 0 : counts_[static_cast<size_t>(name.Id)] == 0)
    return;
  for (size_t i = stack_.size(); i-- > 0;) {
    ++steps_;
    const Entry& e = stack_[i];
    if (e.Ns == Namespace::Html && e.Id == name.Id && (name.Id != Tag::Other || e.Hash == name.Hash)) {
      PopTo(i);
      return;
    }
    // Checked after the match, so a special element can be closed by its own name but hides those
    // below it: in span, div an end tag of span does nothing.
    if (Special(e)) return;
  }
}

}  // namespace zema::host::finder

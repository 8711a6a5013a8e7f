// The tokenizer half of the script finder: the HTML tokenizer's states, byte by byte across chunk
// boundaries, with the character-reference states left out (they never consume a byte that ends a
// token) and the comment's "<!" sub-states folded into the comment states they lead back to.
#include "finder/script_finder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "finder/finder_tags.h"
#include "finder/finder_tree.h"

namespace zema::host {
namespace {

using finder::FinderTree;
using finder::StartTagOutcome;
using finder::StartTagToken;
using finder::Tag;
using finder::TagName;
using finder::TextMode;

enum class State : uint8_t {
  Data, TagOpen, EndTagOpen, TagName, BeforeAttrName, AttrName, AfterAttrName, BeforeAttrValue,
  AttrValueDq, AttrValueSq, AttrValueUnquoted, AfterAttrValueQuoted, SelfClosing,
  MarkupDecl, CommentStart, CommentStartDash, Comment, CommentEndDash, CommentEnd, CommentEndBang,
  BogusComment, Doctype, Cdata, CdataBracket, CdataEnd,
  RcData, RawText, ScriptData, PlainText,
  TextLt, TextEndTagOpen, TextEndTagName,
  EscapeStart, EscapeStartDash, Escaped, EscapedDash, EscapedDashDash,
  DoubleEscapeStart, DoubleEscaped, DoubleEscapedDash, DoubleEscapedDashDash, DoubleEscapedLt,
  DoubleEscapeEnd,
};

inline bool IsSpace(uint8_t c) { return c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r'; }

// Bytes that end a run of a tag or attribute name (NUL too: it becomes U+FFFD there).
enum : uint8_t { kEndsTagName = 1, kEndsAttrName = 2 };
constexpr std::array<uint8_t, 256> kNameStops = [] {
  std::array<uint8_t, 256> t{};
  for (uint8_t c : {' ', '\n', '\t', '\f', '\r', '/', '>', '\0'}) t[c] = kEndsTagName | kEndsAttrName;
  t['='] = kEndsAttrName;
  return t;
}();
inline bool IsAlpha(uint8_t c) { return static_cast<uint8_t>((c | 0x20) - 'a') < 26; }
inline char Lower(uint8_t c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The first `byte` in [p, end), or nullptr.
inline const uint8_t* Find(const uint8_t* p, const uint8_t* end, uint8_t byte) {
  return static_cast<const uint8_t*>(std::memchr(p, byte, static_cast<size_t>(end - p)));
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(static_cast<uint8_t>(a[i])) != b[i]) return false;
  return true;
}

// An attribute while its tag is being read: names live in the names buffer, values in the document.
struct PendingAttr {
  uint32_t NameOffset = 0;  // in names_
  uint32_t NameLength = 0;
  uint32_t NameHash = 0;
  uint64_t Offset = 0;
  uint64_t End = 0;
  uint64_t ValueOffset = 0;
  uint64_t ValueLength = 0;
  char Quote = 0;
  bool HasValue = false;
};

// A start tag kept for as long as its script element is open.
struct SavedTag {
  std::string Bytes;  // name, then each attribute's name and value
  std::vector<FoundAttribute> Attributes;
  std::vector<uint32_t> Spans;  // per attribute: name offset, name length, value offset, value length
  FoundTag Tag;
  uint32_t NameLength = 0;

  void Save(const FoundTag& tag) {
    Bytes.assign(tag.Name);
    NameLength = static_cast<uint32_t>(tag.Name.size());
    Attributes.assign(tag.Attributes.begin(), tag.Attributes.end());
    Spans.clear();
    for (const FoundAttribute& a : tag.Attributes) {
      Spans.push_back(static_cast<uint32_t>(Bytes.size()));
      Bytes.append(a.Name);
      Spans.push_back(static_cast<uint32_t>(Bytes.size()));
      Bytes.append(a.RawValue);
    }
    Tag = tag;
  }
  // Points the views at this object's bytes (it may have moved since Save).
  const FoundTag& View() {
    std::string_view all(Bytes);
    Tag.Name = all.substr(0, NameLength);
    for (size_t i = 0; i < Attributes.size(); ++i) {
      const uint32_t name = Spans[2 * i], value = Spans[2 * i + 1];
      const uint32_t end = i + 1 < Attributes.size() ? Spans[2 * i + 2] : static_cast<uint32_t>(Bytes.size());
      Attributes[i].Name = all.substr(name, value - name);
      Attributes[i].RawValue = all.substr(value, end - value);
    }
    Tag.Attributes = Attributes;
    return Tag;
  }
};

struct TextRun {
  uint64_t Start = 0, End = 0;
  bool Cdata = false;
};

struct OpenScript {
  uint32_t TreeId = 0;  // 0: an HTML script (ended by the tokenizer)
  uint64_t TextOffset = 0;
  Namespace Ns = Namespace::Html;
  SavedTag Tag;
  std::vector<TextRun> Runs;  // an SVG script's own text
};

// What one reading of the document reported while another runs beside it: the other one's reports
// of the same tags and scripts are not repeated.
struct ReportKey {
  uint64_t Offset, Length;
  uint8_t Kind, Ns;
  bool operator==(const ReportKey&) const = default;
};
struct ReportKeyHash {
  size_t operator()(const ReportKey& k) const {
    return std::hash<uint64_t>{}(k.Offset * 0x9E3779B97F4A7C15ull ^ k.Length ^ (uint64_t{k.Kind} << 56 | uint64_t{k.Ns} << 48));
  }
};
using ReportKeys = std::unordered_set<ReportKey, ReportKeyHash>;

}  // namespace

class ScriptFinder::Impl {
 public:
  Impl(ScriptFinderSink& sink, FinderLimits limits, FinderReadings readings)
      : sink_(&sink), limits_(limits), readings_(readings), tree_(limits.MaxDepth) {
    tree_.SetLegacySelect(readings == FinderReadings::LegacySelect);
    size_t slots = 16;
    while (slots < 2 * static_cast<size_t>(limits_.MaxAttributes)) slots *= 2;
    attrSlots_.assign(slots, -1);
  }

  // A copy that goes on as the other reading of a select (see Fork).
  Impl(const Impl&) = default;

  void Reset() {
    alt_.Reading.reset();
    seen_.Keys.clear();
    retiredSteps_ = 0;
    tree_.Reset();
    state_ = State::Data;
    textState_ = State::Data;
    pos_ = 0;
    steps_ = 0;
    inStartTag_ = false;
    tagBytes_.clear();
    scripts_.clear();
    scriptBytes_.clear();
    runOpen_ = false;
    // Every piece of the previous document's state goes, the limit state of an unfinished tag too.
    tagIsEnd_ = selfClosing_ = rawClosing_ = false;
    attrOpen_ = attrsFull_ = false;
    attrsReported_ = false;
    depthReported_ = false;
  }

  void Feed(std::span<const uint8_t> chunk);
  void Continue(const uint8_t* p, const uint8_t* end);  // the tokenizer over [p, end) of the chunk
  void Finish();
  [[nodiscard]] uint64_t Steps() const {
    return steps_ + tree_.Steps() + retiredSteps_ + (alt_.Reading ? alt_.Reading->Steps() : 0);
  }
  // The earliest of both readings': either may still report a tag or script that starts there.
  [[nodiscard]] uint64_t Settled() const {
    uint64_t settled = pos_;
    if (inStartTag_ || state_ == State::TagOpen) settled = std::min(settled, tagStart_);
    if (!scripts_.empty()) settled = std::min(settled, scripts_.front().Tag.Tag.Offset);
    return alt_.Reading ? std::min(settled, alt_.Reading->Settled()) : settled;
  }

 private:
  [[nodiscard]] uint64_t At(const uint8_t* p) const { return base_ + static_cast<uint64_t>(p - chunk_); }

  void BeginTag(uint64_t lt, bool end) {
    tagStart_ = lt;
    tagIsEnd_ = end;
    selfClosing_ = false;
    inStartTag_ = !end;
    rawClosing_ = false;
    // A start tag whose '<' ended the previous chunk: that byte is all it has there.
    if (lt < base_ && !end) tagBytes_.assign("<");
    else tagBytes_.clear();
    namesLength_ = 0;
    tagNameLength_ = 0;
    nameHash_ = finder::kNameHashSeed;
    attrs_.clear();
    for (size_t slot : usedSlots_) attrSlots_[slot] = -1;
    usedSlots_.clear();
    attrsFull_ = false;
    attrOpen_ = false;
  }
  // Appends [from, to) lower-cased to names_, hashing as it goes; stops before a NUL, which the
  // caller appends as U+FFFD.
  void AppendNames(const uint8_t* from, const uint8_t* to) {
    char* out = GrowNames(static_cast<size_t>(to - from));
    uint32_t h = nameHash_;
    for (const uint8_t* q = from; q < to; ++q) {
      const char c = Lower(*q);
      *out++ = c;
      h = finder::NameHashStep(h, static_cast<uint8_t>(c));
    }
    nameHash_ = h;
  }
  // Room for n more name bytes (the buffer only grows, so appending writes no zeros first).
  char* GrowNames(size_t n) {
    if (names_.size() < namesLength_ + n) names_.resize(std::max(2 * names_.size(), namesLength_ + n + 64));
    char* out = names_.data() + namesLength_;
    namesLength_ += n;
    return out;
  }
  void AppendReplacement() {
    std::memcpy(GrowNames(kReplacement.size()), kReplacement.data(), kReplacement.size());
    for (char c : kReplacement) nameHash_ = finder::NameHashStep(nameHash_, static_cast<uint8_t>(c));
  }
  void StartAttr(uint64_t at) {
    FinishAttr();
    cur_ = PendingAttr{};
    cur_.NameOffset = static_cast<uint32_t>(namesLength_);
    nameHash_ = finder::kNameHashSeed;
    cur_.Offset = at;
    cur_.End = at;
    attrOpen_ = true;
  }
  void EndAttrName() {
    cur_.NameLength = static_cast<uint32_t>(namesLength_) - cur_.NameOffset;
    cur_.NameHash = nameHash_;
  }
  void FinishAttr();
  size_t SlotOf(const PendingAttr& a);  // counts its probes as steps
  [[nodiscard]] bool KeptPastLimit(std::string_view name) const;
  void GrowSlots();  // twice the slots, for the attributes kept past the limit

  // Text in [from, to) for the tree: whether it has more than blanks and NULs, and more than NULs.
  void Text(const uint8_t* from, const uint8_t* to) {
    if (from == to || !tree_.WantsText()) return;
    bool nonNul = false;
    for (const uint8_t* q = from; q < to; ++q) {
      if (*q == 0) continue;
      nonNul = true;
      if (!IsSpace(*q)) {
        tree_.Text(true, true);
        return;
      }
    }
    tree_.Text(false, nonNul);
  }

  void EmitTag(const uint8_t* gt);
  void EmitStartTag(const uint8_t* gt);
  void EnterText(TextMode mode);

  // An SVG script's own text: a markup token (or the script's end) ends a run, and the end of a
  // token starts one when the script is the current node again.
  void EndRun(uint64_t end) {
    if (!runOpen_) return;
    runOpen_ = false;
    if (end > runStart_) scripts_.back().Runs.push_back({runStart_, end, runCdata_});
  }
  void StartRun(uint64_t at, bool cdata = false) {
    if (scripts_.empty() || scripts_.back().TreeId == 0 || tree_.CurrentScript() != scripts_.back().TreeId) return;
    runOpen_ = true;
    runCdata_ = cdata;
    runStart_ = at;
  }

  void OpenScriptAt(uint64_t textOffset, Namespace ns, uint32_t treeId, const FoundTag& tag);
  void CloseScript(size_t index, uint64_t end, bool terminated);
  void CloseTreeScripts(uint64_t end, bool terminated);
  std::string_view CaptureView(uint64_t start, uint64_t end);
  void ReportLimits();

  // Reports, through the other reading's keys: an alternative reading skips what the main one
  // reported, and the main one records what it reports while an alternative runs.
  [[nodiscard]] bool Report(const ReportKey& key) {
    if (skip_ && skip_->count(key)) return false;
    if (alt_.Reading) seen_.Keys.insert(key);
    return true;
  }
  void ReportTag(const FoundTag& tag) {
    if (Report({tag.Offset, tag.End, 1, static_cast<uint8_t>(tag.Ns)})) sink_->OnStartTag(tag);
  }
  void ReportScript(const FoundScript& s) {
    if (Report({s.TextOffset, s.TextLength, 2, static_cast<uint8_t>(s.Ns)})) sink_->OnScript(s);
  }
  void ReportLimit(FinderLimit limit) {
    if (Report({0, 0, 3, static_cast<uint8_t>(limit)})) sink_->OnLimit(limit);
  }

  // Where engines differ on the select content model, both readings are followed: a copy of this
  // finder reads on with the legacy rules until the two are in the same state again.
  void Fork(const uint8_t* resume);
  void RunAlternative(const uint8_t* from, const uint8_t* end);
  [[nodiscard]] bool SameState(const Impl& o) const;

  ScriptFinderSink* sink_;
  FinderLimits limits_;
  FinderReadings readings_;
  // Members that a copy does not take over.
  struct AltPtr {
    std::unique_ptr<ScriptFinder::Impl> Reading;
    AltPtr() = default;
    AltPtr(const AltPtr&) {}
    AltPtr& operator=(const AltPtr&) { return *this; }
  } alt_;
  struct SeenKeys {
    ReportKeys Keys;
    SeenKeys() = default;
    SeenKeys(const SeenKeys&) {}
    SeenKeys& operator=(const SeenKeys&) { return *this; }
  } seen_;
  const ReportKeys* skip_ = nullptr;  // an alternative reading: the main one's reports
  const uint8_t* altResume_ = nullptr;  // where an alternative forked in this chunk goes on
  uint64_t retiredSteps_ = 0;           // the work of alternatives that ended
  FinderTree tree_;

  State state_ = State::Data;
  State textState_ = State::Data;  // the text state a "</" or "<!" inside text falls back to
  uint64_t pos_ = 0;               // bytes fed so far
  uint64_t steps_ = 0;
  const uint8_t* chunk_ = nullptr;
  uint64_t base_ = 0;              // absolute offset of chunk_[0]

  // The tag being read.
  uint64_t tagStart_ = 0;
  bool tagIsEnd_ = false;
  bool selfClosing_ = false;
  bool inStartTag_ = false;   // its bytes are kept across chunks
  bool rawClosing_ = false;   // an end tag that closes the current raw text element
  std::string tagBytes_;      // a start tag's bytes from tagStart_, when it began in an earlier chunk
  std::string names_;         // tag name, then attribute names, lower-cased: its first namesLength_ bytes
  size_t namesLength_ = 0;
  size_t tagNameLength_ = 0;
  uint32_t tagNameHash_ = 0;
  uint32_t nameHash_ = 0;  // of the name being read
  std::vector<PendingAttr> attrs_;
  std::vector<int32_t> attrSlots_;  // open addressing over attrs_ by name, for the first-wins rule
  std::vector<size_t> usedSlots_;
  PendingAttr cur_;
  bool attrOpen_ = false;
  bool attrsFull_ = false;
  std::vector<FoundAttribute> found_;

  // Raw text, RCDATA and script data: the element's name for "appropriate end tag", matched so far.
  std::string rawName_;
  uint32_t matched_ = 0;
  uint64_t textLt_ = 0;
  uint8_t markupKind_ = 0;  // MarkupDecl: '-', 'd' or '[' once the first byte chose
  uint32_t markupMatched_ = 0;

  // The run of SVG script text being read: while the innermost open SVG script is the current node,
  // from the end of one markup token to the start of the next.
  bool runOpen_ = false;
  bool runCdata_ = false;
  uint64_t runStart_ = 0;

  std::vector<OpenScript> scripts_;  // outermost first
  std::vector<FoundTextRun> ownText_;
  std::string scriptBytes_;          // text bytes from captureStart_ to captured_, once a chunk ended
  uint64_t captureStart_ = 0;
  uint64_t captured_ = 0;

  bool attrsReported_ = false;
  bool depthReported_ = false;
};

size_t ScriptFinder::Impl::SlotOf(const PendingAttr& a) {
  std::string_view name(names_.data() + a.NameOffset, a.NameLength);
  const uint32_t h = a.NameHash;
  const size_t mask = attrSlots_.size() - 1;
  size_t s = h & mask;
  while (attrSlots_[s] >= 0) {
    ++steps_;
    const PendingAttr& o = attrs_[static_cast<size_t>(attrSlots_[s])];
    if (&o == &a || std::string_view(names_.data() + o.NameOffset, o.NameLength) == name) return s;
    s = (s + 1) & mask;
  }
  return s;
}

void ScriptFinder::Impl::FinishAttr() {
  if (!attrOpen_) return;
  attrOpen_ = false;
  if (tagIsEnd_) return;
  ++steps_;
  if (!cur_.HasValue) cur_.ValueOffset = cur_.End;
  // Past the limit only names that may carry script or steer the tree rules are kept (a handler
  // or a URL as the thousandth attribute still runs); before it, every first of its name.
  if (attrs_.size() >= limits_.MaxAttributes) {
    attrsFull_ = true;
    const std::string_view name(names_.data() + cur_.NameOffset, cur_.NameLength);
    if (!KeptPastLimit(name)) return;
    if (2 * (attrs_.size() + 1) > attrSlots_.size()) GrowSlots();
  }
  const size_t slot = SlotOf(cur_);
  if (attrSlots_[slot] >= 0) return;
  attrSlots_[slot] = static_cast<int32_t>(attrs_.size());
  usedSlots_.push_back(slot);
  attrs_.push_back(cur_);
}

bool ScriptFinder::Impl::KeptPastLimit(std::string_view name) const {
  // The ones the tree rules read (font, input, annotation-xml), then the sink's.
  return name == "type" || name == "color" || name == "face" || name == "size" || name == "encoding" ||
         sink_->KeepsAttribute(name);
}

void ScriptFinder::Impl::GrowSlots() {
  for (size_t slot : usedSlots_) attrSlots_[slot] = -1;
  usedSlots_.clear();
  attrSlots_.assign(2 * attrSlots_.size(), -1);
  const size_t mask = attrSlots_.size() - 1;
  for (size_t i = 0; i < attrs_.size(); ++i) {
    size_t s = attrs_[i].NameHash & mask;
    while (attrSlots_[s] >= 0) {
      ++steps_;
      s = (s + 1) & mask;
    }
    attrSlots_[s] = static_cast<int32_t>(i);
    usedSlots_.push_back(s);
  }
}

void ScriptFinder::Impl::ReportLimits() {
  if (attrsFull_ && !attrsReported_) {
    attrsReported_ = true;
    ReportLimit(FinderLimit::Attributes);
  }
  if (tree_.TakeDepthLimit() && !depthReported_) {
    depthReported_ = true;
    ReportLimit(FinderLimit::Depth);
  }
}

std::string_view ScriptFinder::Impl::CaptureView(uint64_t start, uint64_t end) {
  if (end <= start) return {};
  if (captured_ == captureStart_ && captureStart_ >= base_)
    return {reinterpret_cast<const char*>(chunk_) + (start - base_), end - start};
  if (end > captured_) {
    scriptBytes_.append(reinterpret_cast<const char*>(chunk_) + (captured_ - base_), end - captured_);
    captured_ = end;
  }
  return std::string_view(scriptBytes_).substr(start - captureStart_, end - start);
}

void ScriptFinder::Impl::OpenScriptAt(uint64_t textOffset, Namespace ns, uint32_t treeId, const FoundTag& tag) {
  if (scripts_.empty()) {
    captureStart_ = captured_ = textOffset;
    scriptBytes_.clear();
  }
  scripts_.emplace_back();
  OpenScript& s = scripts_.back();
  s.TreeId = treeId;
  s.TextOffset = textOffset;
  s.Ns = ns;
  s.Tag.Save(tag);
  s.Runs.clear();
}

void ScriptFinder::Impl::CloseScript(size_t index, uint64_t end, bool terminated) {
  if (index + 1 == scripts_.size()) EndRun(end);
  OpenScript& s = scripts_[index];
  FoundScript found;
  found.Tag = &s.Tag.View();
  found.TextOffset = s.TextOffset;
  found.TextLength = end > s.TextOffset ? end - s.TextOffset : 0;
  // The whole text first: capturing it may move the buffer the runs' views then point into.
  found.Text = CaptureView(s.TextOffset, s.TextOffset + found.TextLength);
  ownText_.clear();
  for (const TextRun& run : s.Runs) {
    const uint64_t to = std::min(run.End, end);
    if (to > run.Start) ownText_.push_back({run.Start, CaptureView(run.Start, to), run.Cdata});
  }
  found.OwnText = ownText_;
  found.Ns = s.Ns;
  found.Terminated = terminated;
  ReportScript(found);
  scripts_.erase(scripts_.begin() + static_cast<std::ptrdiff_t>(index));
  if (scripts_.empty()) scriptBytes_.clear();
}

void ScriptFinder::Impl::CloseTreeScripts(uint64_t end, bool terminated) {
  std::vector<uint32_t>& closed = tree_.ClosedScripts();
  for (uint32_t id : closed) {
    for (size_t i = scripts_.size(); i-- > 0;) {
      if (scripts_[i].TreeId == id) {
        CloseScript(i, end, terminated);
        break;
      }
    }
  }
  closed.clear();
}

void ScriptFinder::Impl::EnterText(TextMode mode) {
  switch (mode) {
    case TextMode::Data: state_ = State::Data; break;
    case TextMode::RcData: state_ = State::RcData; break;
    case TextMode::RawText: state_ = State::RawText; break;
    case TextMode::ScriptData: state_ = State::ScriptData; break;
    case TextMode::PlainText: state_ = State::PlainText; break;
  }
  textState_ = state_;
}

void ScriptFinder::Impl::EmitTag(const uint8_t* gt) {
  FinishAttr();
  ++steps_;
  if (tagIsEnd_) {
    inStartTag_ = false;
    if (rawClosing_) {
      // The end tag of the raw text element: the tree never saw that element open.
      if (!scripts_.empty() && scripts_.back().TreeId == 0) CloseScript(scripts_.size() - 1, tagStart_, true);
      state_ = textState_ = State::Data;
      return;
    }
    state_ = State::Data;
    tree_.EndTag(finder::LookupTag(std::string_view(names_.data(), tagNameLength_), tagNameHash_));
    CloseTreeScripts(tagStart_, true);
    ReportLimits();
    StartRun(At(gt) + 1);
    return;
  }
  EmitStartTag(gt);
}

void ScriptFinder::Impl::EmitStartTag(const uint8_t* gt) {
  const uint64_t end = At(gt) + 1;
  inStartTag_ = false;
  // Where the tag's bytes are: in this chunk, or (begun earlier) in tagBytes_.
  const char* base;
  uint64_t baseOffset;
  if (tagStart_ < base_) {
    tagBytes_.append(reinterpret_cast<const char*>(chunk_), static_cast<size_t>(end - base_));
    base = tagBytes_.data();
    baseOffset = tagStart_;
  } else {
    base = reinterpret_cast<const char*>(chunk_);
    baseOffset = base_;
  }
  const std::string_view tagName(names_.data(), tagNameLength_);
  found_.clear();
  for (const PendingAttr& a : attrs_) {
    FoundAttribute f;
    f.Name = std::string_view(names_.data() + a.NameOffset, a.NameLength);
    f.RawValue = std::string_view(base + (a.ValueOffset - baseOffset), a.ValueLength);
    f.Offset = a.Offset;
    f.End = a.End;
    f.ValueOffset = a.ValueOffset;
    f.ValueLength = a.ValueLength;
    f.Quote = a.Quote;
    found_.push_back(f);
  }
  FoundTag tag;
  tag.Name = tagName;
  tag.Attributes = found_;
  tag.Offset = tagStart_;
  tag.End = end;
  tag.SelfClosing = selfClosing_;

  StartTagToken token;
  token.Name = finder::LookupTag(tagName, tagNameHash_);
  token.SelfClosing = selfClosing_;
  const auto value = [&](std::string_view name) -> const FoundAttribute* {
    for (const FoundAttribute& a : found_)
      if (a.Name == name) return &a;
    return nullptr;
  };
  if (finder::TagFlags(token.Name.Id) & finder::kFormatting) {
    // Formatting elements alike (name and attributes) count towards the limit of three.
    size_t h = found_.size();
    for (const FoundAttribute& a : found_) {
      h = h * 31 + std::hash<std::string_view>{}(a.Name);
      h = h * 31 + std::hash<std::string_view>{}(a.RawValue);
    }
    token.AttributesHash = static_cast<uint32_t>(h ^ (h >> 32));
  }
  switch (token.Name.Id) {
    case Tag::Font:
      token.FontWithAttributes = value("color") || value("face") || value("size");
      break;
    case Tag::Input: {
      const FoundAttribute* type = value("type");
      token.HiddenInput = type && EqualsIgnoreCase(type->RawValue, "hidden");
      break;
    }
    case Tag::AnnotationXml: {
      const FoundAttribute* enc = value("encoding");
      token.HtmlAnnotation =
          enc && (EqualsIgnoreCase(enc->RawValue, "text/html") || EqualsIgnoreCase(enc->RawValue, "application/xhtml+xml"));
      break;
    }
    default:
      break;
  }

  const StartTagOutcome out = tree_.StartTag(token);
  CloseTreeScripts(tagStart_, true);
  ReportLimits();
  tag.Ns = out.Ns;
  if (out.Acted && !found_.empty()) ReportTag(tag);
  if (out.Script) {
    OpenScriptAt(end, out.Ns, out.ScriptId, tag);
    if (out.Ns == Namespace::Svg && selfClosing_) CloseScript(scripts_.size() - 1, end, true);
  }
  if (out.Acted && out.Mode != TextMode::Data) rawName_.assign(tagName);
  EnterText(out.Acted ? out.Mode : TextMode::Data);
  if (state_ == State::Data) StartRun(end);
  if (readings_ == FinderReadings::Both && !skip_ && !alt_.Reading && token.Name.Id == Tag::Select && out.Acted &&
      out.Ns == Namespace::Html && tree_.SelectOpen())
    Fork(gt + 1);
}

void ScriptFinder::Impl::Fork(const uint8_t* resume) {
  alt_.Reading = std::make_unique<Impl>(*this);
  Impl& alt = *alt_.Reading;
  alt.skip_ = &seen_.Keys;
  alt.retiredSteps_ = 0;
  alt.steps_ = 0;
  alt.tree_.EnterLegacySelect();
  steps_ += tree_.Depth();  // the copy
  altResume_ = resume;
}

bool ScriptFinder::Impl::SameState(const Impl& o) const {
  const auto sameScripts = [&] {
    for (size_t i = 0; i < scripts_.size(); ++i)
      if (scripts_[i].TreeId != o.scripts_[i].TreeId || scripts_[i].TextOffset != o.scripts_[i].TextOffset ||
          scripts_[i].Runs.size() != o.scripts_[i].Runs.size())
        return false;
    return true;
  };
  return state_ == State::Data && o.state_ == State::Data && !inStartTag_ && !o.inStartTag_ &&
         scripts_.size() == o.scripts_.size() && runOpen_ == o.runOpen_ && runStart_ == o.runStart_ &&
         attrsReported_ == o.attrsReported_ && depthReported_ == o.depthReported_ && sameScripts() &&
         tree_.SameState(o.tree_);
}

// After this reading went through [from, end) of the chunk: the alternative goes through it too, and
// ends when both readings are in the same state.
void ScriptFinder::Impl::RunAlternative(const uint8_t* from, const uint8_t* end) {
  Impl& alt = *alt_.Reading;
  alt.Continue(from, end);
  if (!tree_.SelectOpen() && !alt.tree_.SelectOpen() && SameState(alt)) {
    retiredSteps_ += alt.Steps();
    alt_.Reading.reset();
  }
  seen_.Keys.clear();
}

void ScriptFinder::Impl::Feed(std::span<const uint8_t> chunk) {
  if (chunk.empty()) return;
  chunk_ = chunk.data();
  base_ = pos_;
  steps_ += chunk.size();
  altResume_ = nullptr;
  const uint8_t* const end = chunk.data() + chunk.size();
  Continue(chunk.data(), end);
  if (!alt_.Reading) return;
  const uint8_t* from = altResume_;
  if (!from) {
    Impl& alt = *alt_.Reading;
    alt.chunk_ = chunk_;
    alt.base_ = alt.pos_;
    from = chunk.data();
  }
  alt_.Reading->steps_ += static_cast<uint64_t>(end - from);
  RunAlternative(from, end);
}

void ScriptFinder::Impl::Continue(const uint8_t* p, const uint8_t* const end) {
// Moves to state `next` and, when a byte is left, goes straight to that state's code: the common
// path through a tag skips the dispatch.
#define ZEMA_GO(next, label) \
  do {                       \
    state_ = (next);         \
    if (p == end) goto fed;  \
    c = *p;                  \
    goto label;              \
  } while (0)

  while (p < end) {
    uint8_t c = *p;
    switch (state_) {
      case State::Data: {
        // Text between tags is often a byte or two: look at those before calling memchr.
        const uint8_t* lt = nullptr;
        for (const uint8_t* q = p; q < end && q < p + 4; ++q)
          if (*q == '<') {
            lt = q;
            break;
          }
        if (!lt && end - p > 4) lt = Find(p + 4, end, '<');
        Text(p, lt ? lt : end);
        if (!lt) {
          p = end;
          break;
        }
        tagStart_ = At(lt);
        p = lt + 1;
        ZEMA_GO(State::TagOpen, tag_open);
      }
      case State::TagOpen:
      tag_open:
        if (runOpen_ && (c == '!' || c == '/' || c == '?' || IsAlpha(c))) EndRun(tagStart_);
        if (c == '!') {
          state_ = State::MarkupDecl;
          markupKind_ = 0;
          markupMatched_ = 0;
          ++p;
        } else if (c == '/') {
          state_ = State::EndTagOpen;
          ++p;
        } else if (IsAlpha(c)) {
          BeginTag(tagStart_, false);
          ZEMA_GO(State::TagName, tag_name);
        } else if (c == '?') {
          state_ = State::BogusComment;
        } else {
          tree_.Text(true, true);  // the '<' was text
          state_ = State::Data;
        }
        break;
      case State::EndTagOpen:
        if (IsAlpha(c)) {
          BeginTag(tagStart_, true);
          ZEMA_GO(State::TagName, tag_name);
        } else if (c == '>') {
          state_ = State::Data;
          ++p;
          StartRun(At(p));
        } else {
          state_ = State::BogusComment;
        }
        break;
      case State::TagName: {
      tag_name:
        const uint8_t* q = p;
        while (q < end && !(kNameStops[*q] & kEndsTagName)) ++q;
        AppendNames(p, q);
        p = q;
        if (p == end) break;
        const uint8_t x = *p++;
        if (x == 0) {
          AppendReplacement();
          break;
        }
        tagNameLength_ = namesLength_;
        tagNameHash_ = nameHash_;
        if (x == '>') EmitTag(p - 1);
        else if (x == '/') state_ = State::SelfClosing;
        else ZEMA_GO(State::BeforeAttrName, before_attr_name);
        break;
      }
      case State::BeforeAttrName:
      before_attr_name:
        if (IsSpace(c)) {
          while (++p < end && IsSpace(*p)) {
          }
          if (p == end) break;
          c = *p;
          goto before_attr_name;
        } else if (c == '/' || c == '>') {
          state_ = State::AfterAttrName;
        } else {
          StartAttr(At(p));
          if (c == '=') {
            AppendNames(p, p + 1);
            cur_.End = At(p) + 1;
            ++p;
          }
          ZEMA_GO(State::AttrName, attr_name);
        }
        break;
      case State::AttrName: {
      attr_name:
        const uint8_t* q = p;
        while (q < end && !(kNameStops[*q] & kEndsAttrName)) ++q;
        AppendNames(p, q);
        if (q > p) cur_.End = At(q);
        p = q;
        if (p == end) break;
        const uint8_t x = *p;
        if (x == 0) {
          AppendReplacement();
          cur_.End = At(++p);
        } else if (x == '=') {
          EndAttrName();
          cur_.End = At(p) + 1;
          ++p;
          ZEMA_GO(State::BeforeAttrValue, before_attr_value);
        } else {
          EndAttrName();
          state_ = State::AfterAttrName;
        }
        break;
      }
      case State::AfterAttrName:
        if (IsSpace(c)) {
          ++p;
        } else if (c == '/') {
          state_ = State::SelfClosing;
          ++p;
        } else if (c == '=') {
          cur_.End = At(p) + 1;
          state_ = State::BeforeAttrValue;
          ++p;
        } else if (c == '>') {
          EmitTag(p);
          ++p;
        } else {
          StartAttr(At(p));
          state_ = State::AttrName;
        }
        break;
      case State::BeforeAttrValue:
      before_attr_value:
        if (IsSpace(c)) {
          ++p;
        } else if (c == '"' || c == '\'') {
          cur_.Quote = static_cast<char>(c);
          cur_.HasValue = true;
          cur_.ValueOffset = At(p) + 1;
          cur_.End = cur_.ValueOffset;
          ++p;
          ZEMA_GO(c == '"' ? State::AttrValueDq : State::AttrValueSq, attr_value_quoted);
        } else if (c == '>') {
          EmitTag(p);
          ++p;
        } else {
          cur_.HasValue = true;
          cur_.ValueOffset = At(p);
          state_ = State::AttrValueUnquoted;
        }
        break;
      case State::AttrValueDq:
      case State::AttrValueSq: {
      attr_value_quoted:
        const uint8_t quote = state_ == State::AttrValueDq ? '"' : '\'';
        const uint8_t* q = Find(p, end, quote);
        if (!q) {
          p = end;
          break;
        }
        cur_.ValueLength = At(q) - cur_.ValueOffset;
        cur_.End = At(q) + 1;
        p = q + 1;
        ZEMA_GO(State::AfterAttrValueQuoted, after_attr_value_quoted);
      }
      case State::AttrValueUnquoted:
        while (p < end) {
          const uint8_t x = *p;
          if (IsSpace(x) || x == '>') {
            cur_.ValueLength = At(p) - cur_.ValueOffset;
            cur_.End = At(p);
            if (x == '>') {
              EmitTag(p);
            } else {
              state_ = State::BeforeAttrName;
            }
            ++p;
            break;
          }
          ++p;
        }
        break;
      case State::AfterAttrValueQuoted:
      after_attr_value_quoted:
        if (IsSpace(c)) {
          ++p;
          ZEMA_GO(State::BeforeAttrName, before_attr_name);
        } else if (c == '/') {
          state_ = State::SelfClosing;
          ++p;
        } else if (c == '>') {
          EmitTag(p);
          ++p;
        } else {
          state_ = State::BeforeAttrName;
        }
        break;
      case State::SelfClosing:
        if (c == '>') {
          selfClosing_ = true;
          EmitTag(p);
          ++p;
        } else {
          state_ = State::BeforeAttrName;
        }
        break;

      case State::MarkupDecl:
        if (markupKind_ == 0) {
          if (c == '-' || c == 'd' || c == 'D' || c == '[') {
            markupKind_ = c == '-' ? '-' : c == '[' ? '[' : 'd';
            markupMatched_ = 1;
            ++p;
          } else {
            state_ = State::BogusComment;
          }
        } else if (markupKind_ == '-') {
          if (c == '-') {
            state_ = State::CommentStart;
            ++p;
          } else {
            state_ = State::BogusComment;
          }
        } else {
          const std::string_view want = markupKind_ == 'd' ? "doctype" : "[CDATA[";
          const char got = markupKind_ == 'd' ? Lower(c) : static_cast<char>(c);
          if (got != want[markupMatched_]) {
            state_ = State::BogusComment;
            break;
          }
          ++p;
          if (++markupMatched_ == want.size()) {
            state_ = markupKind_ == 'd' ? State::Doctype
                     : tree_.CdataAllowed() ? State::Cdata
                                            : State::BogusComment;
            if (state_ == State::Cdata) StartRun(At(p), true);
          }
        }
        break;
      // After "<!--", "<!---" and "--!": a '-' moves on, a '>' ends the comment (abruptly in the
      // first two), anything else is comment text.
      case State::CommentStart:
      case State::CommentStartDash:
      case State::CommentEndBang:
        if (c == '-') {
          state_ = state_ == State::CommentStart       ? State::CommentStartDash
                   : state_ == State::CommentStartDash ? State::CommentEnd
                                                       : State::CommentEndDash;
          ++p;
        } else if (c == '>') {
          state_ = State::Data;
          ++p;
          StartRun(At(p));
        } else {
          state_ = State::Comment;
        }
        break;
      case State::Comment: {
        const uint8_t* d = Find(p, end, '-');
        if (!d) {
          p = end;
          break;
        }
        state_ = State::CommentEndDash;
        p = d + 1;
        break;
      }
      case State::CommentEndDash:
        if (c == '-') {
          state_ = State::CommentEnd;
          ++p;
        } else {
          state_ = State::Comment;
        }
        break;
      case State::CommentEnd:
        if (c == '>') {
          state_ = State::Data;
          ++p;
          StartRun(At(p));
        } else if (c == '!') {
          state_ = State::CommentEndBang;
          ++p;
        } else if (c == '-') {
          ++p;
        } else {
          state_ = State::Comment;
        }
        break;
      case State::BogusComment:
      case State::Doctype: {
        const uint8_t* gt = Find(p, end, '>');
        if (!gt) {
          p = end;
          break;
        }
        state_ = State::Data;
        p = gt + 1;
        StartRun(At(p));
        break;
      }
      case State::Cdata: {
        const uint8_t* stop = Find(p, end, ']');
        Text(p, stop ? stop : end);
        if (!stop) {
          p = end;
          break;
        }
        state_ = State::CdataBracket;
        p = stop + 1;
        break;
      }
      case State::CdataBracket:
        if (c == ']') {
          state_ = State::CdataEnd;
          ++p;
        } else {
          tree_.Text(true, true);
          state_ = State::Cdata;
        }
        break;
      case State::CdataEnd:
        if (c == '>') {
          EndRun(At(p) - 2);  // before the "]]"
          state_ = State::Data;
          ++p;
          StartRun(At(p));
        } else if (c == ']') {
          tree_.Text(true, true);
          ++p;
        } else {
          tree_.Text(true, true);
          state_ = State::Cdata;
        }
        break;

      case State::PlainText:
        p = end;
        break;
      case State::RcData:
      case State::RawText:
      case State::ScriptData: {
        const uint8_t* lt = Find(p, end, '<');
        if (!lt) {
          p = end;
          break;
        }
        textLt_ = At(lt);
        state_ = State::TextLt;
        p = lt + 1;
        break;
      }
      case State::TextLt:
        if (c == '/') {
          state_ = State::TextEndTagOpen;
          ++p;
        } else if (c == '!' && textState_ == State::ScriptData) {
          state_ = State::EscapeStart;
          ++p;
        } else if (IsAlpha(c) && textState_ == State::Escaped) {
          matched_ = 0;
          state_ = State::DoubleEscapeStart;
        } else {
          state_ = textState_;
        }
        break;
      case State::TextEndTagOpen:
        if (IsAlpha(c)) {
          matched_ = 0;
          state_ = State::TextEndTagName;
        } else {
          state_ = textState_;
        }
        break;
      case State::TextEndTagName:
        if (IsAlpha(c)) {
          if (matched_ < rawName_.size() && Lower(c) == rawName_[matched_]) {
            ++matched_;
            ++p;
          } else {
            state_ = textState_;  // not the element's end tag: the letters are text
          }
        } else if (matched_ == rawName_.size() && (IsSpace(c) || c == '/' || c == '>')) {
          BeginTag(textLt_, true);
          std::memcpy(GrowNames(rawName_.size()), rawName_.data(), rawName_.size());
          tagNameLength_ = namesLength_;
          tagNameHash_ = finder::NameHash(rawName_);
          rawClosing_ = true;
          if (c == '>') {
            EmitTag(p);
          } else {
            state_ = c == '/' ? State::SelfClosing : State::BeforeAttrName;
          }
          ++p;
        } else {
          state_ = textState_;
        }
        break;

      case State::EscapeStart:
        if (c == '-') {
          state_ = State::EscapeStartDash;
          ++p;
        } else {
          state_ = State::ScriptData;
        }
        break;
      case State::EscapeStartDash:
        if (c == '-') {
          textState_ = State::Escaped;
          state_ = State::EscapedDashDash;
          ++p;
        } else {
          state_ = State::ScriptData;
        }
        break;
      case State::Escaped:
        while (p < end && *p != '-' && *p != '<') ++p;
        if (p == end) break;
        if (*p == '-') {
          state_ = State::EscapedDash;
        } else {
          textLt_ = At(p);
          state_ = State::TextLt;
        }
        ++p;
        break;
      case State::EscapedDash:
      case State::EscapedDashDash:
        if (c == '-') {
          state_ = State::EscapedDashDash;
          ++p;
        } else if (c == '<') {
          textLt_ = At(p);
          state_ = State::TextLt;
          ++p;
        } else if (c == '>' && state_ == State::EscapedDashDash) {
          state_ = textState_ = State::ScriptData;
          ++p;
        } else {
          state_ = State::Escaped;
          ++p;
        }
        break;
      case State::DoubleEscapeStart:
      case State::DoubleEscapeEnd: {
        static constexpr std::string_view kScript = "script";
        if (IsSpace(c) || c == '/' || c == '>') {
          const bool script = matched_ == kScript.size();
          if (state_ == State::DoubleEscapeStart) {
            state_ = textState_ = script ? State::DoubleEscaped : State::Escaped;
          } else {
            state_ = textState_ = script ? State::Escaped : State::DoubleEscaped;
          }
          ++p;
        } else if (IsAlpha(c)) {
          matched_ = (matched_ < kScript.size() && Lower(c) == kScript[matched_]) ? matched_ + 1
                                                                                   : static_cast<uint32_t>(kScript.size() + 1);
          ++p;
        } else {
          state_ = state_ == State::DoubleEscapeStart ? State::Escaped : State::DoubleEscaped;
        }
        break;
      }
      case State::DoubleEscaped:
        while (p < end && *p != '-' && *p != '<') ++p;
        if (p == end) break;
        state_ = *p == '-' ? State::DoubleEscapedDash : State::DoubleEscapedLt;
        ++p;
        break;
      case State::DoubleEscapedDash:
      case State::DoubleEscapedDashDash:
        if (c == '-') {
          state_ = State::DoubleEscapedDashDash;
        } else if (c == '<') {
          state_ = State::DoubleEscapedLt;
        } else if (c == '>' && state_ == State::DoubleEscapedDashDash) {
          state_ = textState_ = State::ScriptData;
        } else {
          state_ = State::DoubleEscaped;
        }
        ++p;
        break;
      case State::DoubleEscapedLt:
        if (c == '/') {
          matched_ = 0;
          state_ = State::DoubleEscapeEnd;
          ++p;
        } else {
          state_ = State::DoubleEscaped;
        }
        break;
    }
  }

fed:
#undef ZEMA_GO
  // Keep what the next chunk needs: a start tag's bytes so far, and the open scripts' text.
  if (inStartTag_) {
    const uint64_t from = std::max(tagStart_, base_);
    tagBytes_.append(reinterpret_cast<const char*>(chunk_) + (from - base_), static_cast<size_t>(At(end) - from));
  }
  if (!scripts_.empty()) {
    scriptBytes_.append(reinterpret_cast<const char*>(chunk_) + (captured_ - base_),
                        static_cast<size_t>(At(end) - captured_));
    captured_ = At(end);
  }
  pos_ = At(end);
}

void ScriptFinder::Impl::Finish() {
  // The end of input drops an unfinished tag; every element still open ends here.
  uint64_t htmlEnd = pos_;
  if (tagIsEnd_ && rawClosing_ &&
      (state_ == State::BeforeAttrName || state_ == State::AttrName || state_ == State::AfterAttrName ||
       state_ == State::BeforeAttrValue || state_ == State::AttrValueDq || state_ == State::AttrValueSq ||
       state_ == State::AttrValueUnquoted || state_ == State::AfterAttrValueQuoted || state_ == State::SelfClosing))
    htmlEnd = tagStart_;  // the script's own end tag was cut off: its text stops at that '<'
  EndRun(pos_);
  chunk_ = nullptr;
  base_ = pos_;
  while (!scripts_.empty()) {
    const bool html = scripts_.back().TreeId == 0;
    CloseScript(scripts_.size() - 1, html ? htmlEnd : pos_, false);
  }
  tree_.ClosedScripts().clear();
  ReportLimits();
  if (alt_.Reading) {
    alt_.Reading->Finish();
    retiredSteps_ += alt_.Reading->Steps();
    alt_.Reading.reset();
    seen_.Keys.clear();
  }
}

ScriptFinder::ScriptFinder(ScriptFinderSink& sink, FinderLimits limits, FinderReadings readings)
    : impl_(std::make_unique<Impl>(sink, limits, readings)) {
  impl_->Reset();
}
ScriptFinder::~ScriptFinder() = default;
void ScriptFinder::Feed(std::span<const uint8_t> chunk) { impl_->Feed(chunk); }
void ScriptFinder::Finish() { impl_->Finish(); }
void ScriptFinder::Reset() { impl_->Reset(); }
uint64_t ScriptFinder::Steps() const { return impl_->Steps(); }
uint64_t ScriptFinder::Settled() const { return impl_->Settled(); }

}  // namespace zema::host

// The script finder's insides, shared by the files that hold its parts: the tokenizer's states
// (finder_states.cc), the tag builder (finder_tag_builder.cc), the capture of script text
// (finder_capture.cc) and the readings and entry points (script_finder.cc). The tree facts are
// finder_tree.h's. Included by those files only.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "finder/finder_tags.h"
#include "finder/finder_tree.h"
#include "finder/script_finder.h"

namespace zema::host::finder {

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

inline bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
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

}  // namespace zema::host::finder

namespace zema::host {

using namespace finder;  // the finder's own files only include this

class ScriptFinder::Impl {
 public:
  Impl(ScriptFinderSink& sink, FinderLimits limits, FinderReadings readings)
      : sink_(&sink), limits_(limits), readings_(readings), tree_(limits.MaxDepth) {
    tree_.SetLegacySelect(readings == FinderReadings::LegacySelect);
    size_t slots = 16;
    while (slots < 2 * static_cast<size_t>(limits_.MaxAttributes)) slots *= 2;
    attrSlots_.assign(slots, -1);
    baseSlots_ = slots;
  }

  // A copy that goes on as the other reading of a select (see StartAlternative).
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
  // The tokenizer's states in groups (finder_states.cc), each from p to where the state leaves it.
  const uint8_t* DataAndTagStates(const uint8_t* p, const uint8_t* end);
  const uint8_t* DeclarationStates(const uint8_t* p, const uint8_t* end);
  const uint8_t* TextStates(const uint8_t* p, const uint8_t* end);
  const uint8_t* EscapeStates(const uint8_t* p, const uint8_t* end);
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
    if (names_.size() > (64u << 10)) std::string().swap(names_);  // a huge tag's names go with it
    tagNameLength_ = 0;
    nameHash_ = finder::kNameHashSeed;
    attrs_.clear();
    if (attrSlots_.size() > baseSlots_) attrSlots_.assign(baseSlots_, -1);  // a tag past the limit grew it
    else for (size_t slot : usedSlots_) attrSlots_[slot] = -1;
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
  void StartAlternative(const uint8_t* resume);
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
  size_t baseSlots_ = 0;             // attrSlots_'s size for MaxAttributes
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

// The steps the tokenizer takes for every attribute and tag, here so that they inline into its loop
// (the rest of the tag builder is finder_tag_builder.cc, of the capture finder_capture.cc).
inline void ScriptFinder::Impl::ReportLimits() {
  if (attrsFull_ && !attrsReported_) {
    attrsReported_ = true;
    ReportLimit(FinderLimit::Attributes);
  }
  if (tree_.TakeDepthLimit() && !depthReported_) {
    depthReported_ = true;
    ReportLimit(FinderLimit::Depth);
  }
}

inline void ScriptFinder::Impl::EnterText(TextMode mode) {
  switch (mode) {
    case TextMode::Data: state_ = State::Data; break;
    case TextMode::RcData: state_ = State::RcData; break;
    case TextMode::RawText: state_ = State::RawText; break;
    case TextMode::ScriptData: state_ = State::ScriptData; break;
    case TextMode::PlainText: state_ = State::PlainText; break;
  }
  textState_ = state_;
}

inline void ScriptFinder::Impl::CloseTreeScripts(uint64_t end, bool terminated) {
  std::vector<uint32_t>& closed = tree_.ClosedScripts();
  if (closed.empty()) return;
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

inline size_t ScriptFinder::Impl::SlotOf(const PendingAttr& a) {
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

inline void ScriptFinder::Impl::FinishAttr() {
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

inline void ScriptFinder::Impl::EmitTag(const uint8_t* gt) {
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

}  // namespace zema::host

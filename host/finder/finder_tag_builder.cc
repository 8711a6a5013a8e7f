// The tag builder: a tag's name and attributes as the tokenizer reads them (first of each name, the
// limit on attributes), then the start tag handed to the tree rules and the sink.
#include "finder/finder_impl.h"

namespace zema::host {

bool ScriptFinder::Impl::KeptPastLimit(std::string_view name) const {
  // The ones the tree rules read (font, input, annotation-xml), then the sink's.
  return name == "type" || name == "color" || name == "face" || name == "size" || name == "encoding" ||
         sink_->KeepsAttribute(name);
}

// Doubles the slot table and enters each attribute again, since a slot depends on the table's
// size. The size has to be a nonzero power of two for the mask to work, and doubling keeps it one:
// a hash of 53 sits in slot 5 of 16 and moves to slot 21 of 32.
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

// gt points at the tag's closing bracket in the current chunk, and end is the stream offset just
// past it.
void ScriptFinder::Impl::EmitStartTag(const uint8_t* gt) {
  const uint64_t end = At(gt) + 1;
  inStartTag_ = false;
  // Where the tag's bytes are: in this chunk, or (begun earlier) in tagBytes_.
  const char* base;
  uint64_t baseOffset;
  // A tag begun in an earlier chunk gets this chunk's part appended. If it starts at 90, the chunk
  // at 100 and end is 105, five bytes are added and the value at offset 95 is found at base + 5.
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
    // Name and value are views into names_ and the tag's bytes, so neither buffer may change until
    // the tag has been reported.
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
    // The count seeds the hash and the order of attributes matters: the same pairs in another
    // order hash differently.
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
  // Taking the tag may have popped open SVG scripts. They end where this tag starts, so they are
  // closed before a new script opens at end.
  CloseTreeScripts(tagStart_, true);
  ReportLimits();
  tag.Ns = out.Ns;
  if (out.Acted && !found_.empty()) ReportTag(tag);
  if (out.Script) {
    OpenScriptAt(end, out.Ns, out.ScriptId, tag);
    // The tree does not push a self-closing SVG script, so no later pop would end it; it is closed
    // here, empty.
    if (out.Ns == Namespace::Svg && selfClosing_) CloseScript(scripts_.size() - 1, end, true);
  }
  if (out.Acted && out.Mode != TextMode::Data) rawName_.assign(tagName);
  EnterText(out.Acted ? out.Mode : TextMode::Data);
  if (state_ == State::Data) StartRun(end);
  if (readings_ == FinderReadings::Both && !skip_ && !alt_.Reading && token.Name.Id == Tag::Select && out.Acted &&
      out.Ns == Namespace::Html && tree_.SelectOpen())
    StartAlternative(gt + 1);
}

}  // namespace zema::host

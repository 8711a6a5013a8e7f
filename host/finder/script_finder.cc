// The script finder's entry points and its readings: where engines differ on the select content
// model, a copy of the finder reads on the other way until the two meet again.
#include "finder/finder_impl.h"

namespace zema::host {

void ScriptFinder::Impl::StartAlternative(const uint8_t* resume) {
  // The copy's work: the open scripts' text, the tag and the stack it took over (an alternative that
  // holds open scripts is kept until none are, so each byte of script text is copied once).
  steps_ += scriptBytes_.size() + tagBytes_.size() + names_.size() + tree_.Depth();
  alt_.Reading = std::make_unique<Impl>(*this);
  Impl& alt = *alt_.Reading;
  alt.tree_.EnterLegacySelect();
  alt.skip_ = &seen_.Keys;
  alt.retiredSteps_ = 0;
  alt.steps_ = 0;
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
  if (scripts_.empty() && !tree_.SelectOpen() && !alt.tree_.SelectOpen() && SameState(alt)) {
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

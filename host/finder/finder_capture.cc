// Script capture: the open scripts' text kept across chunks, an SVG script's own-text runs, and the
// script reported when its element ends.
#include "finder/finder_impl.h"

namespace zema::host {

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


}  // namespace zema::host

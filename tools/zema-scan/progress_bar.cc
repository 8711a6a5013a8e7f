/*
 * Redraws one terminal line in place: public members take Lock_, then call Clear and Draw, which
 * rely on it being held.
 */
#include "progress_bar.h"

namespace zema::scan {
namespace {
constexpr size_t kWidth = 40;
}

void ProgressBar::Clear() {
  if (Shown_) {
    std::fputs("\r\033[K", stderr);
    Shown_ = false;
  }
}

void ProgressBar::Draw() {
  if (!Enabled_) return;
  // Multiplying first keeps the fraction: 3 of 8 files gives 120 / 8 = 15 marks.
  size_t filled = Total_ ? Done_ * kWidth / Total_ : kWidth;
  std::string bar(filled, '#');
  bar.resize(kWidth, '.');
  std::fprintf(stderr, "\r[%s] %zu/%zu files", bar.c_str(), Done_, Total_);
  std::fflush(stderr);
  Shown_ = true;
}

void ProgressBar::Advance() {
  // Drawn_ is const, so it can be read unlocked; Enabled_ cannot.
  if (!Drawn_) return;
  std::lock_guard<std::mutex> hold(Lock_);
  ++Done_;
  Draw();
}

void ProgressBar::Print(FILE* stream, const std::string& text) {
  std::lock_guard<std::mutex> hold(Lock_);
  Clear();
  std::fputs(text.c_str(), stream);
  std::fflush(stream);
  Draw();
}

void ProgressBar::Finish() {
  std::lock_guard<std::mutex> hold(Lock_);
  Clear();
  // Later Print calls still write their text, but Draw returns early.
  Enabled_ = false;
}

}  // namespace zema::scan

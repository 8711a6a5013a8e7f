// A one-line progress bar on standard error, drawn only while standard error is a terminal. Every
// other write to the terminal goes through Print, which clears the bar first and draws it again after,
// so lines and bar never mix. All members may be called from any thread.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace zema::scan {

class ProgressBar {
 public:
  ProgressBar(size_t total, bool enabled) : Drawn_(enabled && total > 0), Total_(total), Enabled_(Drawn_) {}

  // Takes no lock when the bar is never drawn: workers call it for every file.
  void Advance();
  // Writes text to the stream (stdout or stderr) with the bar out of the way.
  void Print(FILE* stream, const std::string& text);
  // Removes the bar for good.
  void Finish();

 private:
  void Clear();
  void Draw();

  const bool Drawn_;  // at all, in this run
  std::mutex Lock_;
  size_t Total_;
  size_t Done_ = 0;
  bool Enabled_;
  bool Shown_ = false;
};

}  // namespace zema::scan

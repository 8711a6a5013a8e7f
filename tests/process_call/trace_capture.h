// Collects the plug-in's trace lines (channel "ZEMA") while it lives; the default sink afterwards.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "zema/support.h"

namespace zema::test {

class TraceCapture final {
 public:
  TraceCapture() { zema_support_set_trace_sink(&TraceCapture::Receive, this); }
  ~TraceCapture() { zema_support_set_trace_sink(nullptr, nullptr); }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  // The lines so far, and an empty capture.
  std::vector<std::string> Take() { return std::exchange(Lines, {}); }

 private:
  static void Receive(void* user, const char* channel, const char* line) {
    if (std::string(channel) == "ZEMA") static_cast<TraceCapture*>(user)->Lines.emplace_back(line);
  }
  std::vector<std::string> Lines;
};

}  // namespace zema::test

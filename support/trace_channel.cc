// Trace channels: wide printf-style lines, turned into UTF-8 and handed to the one process-wide sink.
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>

#include "default_sink.h"
#include "static_init.h"
#include "wide_to_utf8.h"
#include "zema/support.h"

namespace {

// Longest line that is formatted, in wide characters; longer ones are dropped.
constexpr size_t kMaxLineChars = size_t{1} << 16;
constexpr size_t kStackLineChars = 512;

// The sink is called under this lock: lines arrive one at a time, and once set_trace_sink returns the
// previous sink is not called again.
ZEMA_STATIC_INIT std::mutex gSinkLock;
constinit ZemaTraceSink gSink = nullptr;
constinit void* gSinkUser = nullptr;

void Deliver(const char* channel, const char* line) {
  std::lock_guard<std::mutex> hold(gSinkLock);
  if (gSink != nullptr) {
    gSink(gSinkUser, channel, line);
  } else {
    zema::support::DefaultTraceSink(nullptr, channel, line);
  }
}

// vswprintf into buffer (capacity wide characters); the number written, or -1 when it did not fit or the
// format failed (vswprintf does not tell the two apart).
int FormatInto(wchar_t* buffer, size_t capacity, const wchar_t* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = std::vswprintf(buffer, capacity, format, copy);
  va_end(copy);
  // Some C libraries (MinGW's) return the length the text would have had, not -1, when it did not fit.
  return n >= 0 && static_cast<size_t>(n) < capacity ? n : -1;
}

void DeliverWide(const char* channel, const wchar_t* text, size_t count) {
  const size_t bytes = zema::support::Utf8Length(text, count);
  char stackLine[4 * kStackLineChars + 1];
  char* line = bytes < sizeof stackLine ? stackLine : static_cast<char*>(std::malloc(bytes + 1));
  if (line == nullptr) return;
  zema::support::WideToUtf8(text, count, line);
  Deliver(channel, line);
  if (line != stackLine) std::free(line);
}

}  // namespace

extern "C" {

void zema_support_trace_init(ZemaTraceChannel* channel, const wchar_t* module) {
  if (channel == nullptr) return;
  std::memset(channel->Module, 0, sizeof channel->Module);
  if (module == nullptr) return;
  const size_t count = std::wcslen(module);
  char name[4 * sizeof channel->Module + 1];
  // A long name is cut to the storage; the channel name only labels lines.
  const size_t take = count < sizeof channel->Module ? count : sizeof channel->Module - 1;
  zema::support::WideToUtf8(module, take, name);
  const size_t bytes = std::strlen(name);
  std::memcpy(channel->Module, name, bytes < sizeof channel->Module ? bytes : sizeof channel->Module - 1);
}

void zema_support_trace_destroy(ZemaTraceChannel* channel) {
  if (channel == nullptr) return;
  std::memset(channel->Module, 0, sizeof channel->Module);
}

void zema_support_trace_vprintf(ZemaTraceChannel* channel, const wchar_t* format, va_list args) {
  if (channel == nullptr || format == nullptr) return;
  wchar_t stackText[kStackLineChars];
  int n = FormatInto(stackText, kStackLineChars, format, args);
  if (n >= 0) {
    DeliverWide(channel->Module, stackText, static_cast<size_t>(n));
    return;
  }
  for (size_t capacity = kStackLineChars * 8;; capacity = std::min(capacity * 8, kMaxLineChars)) {
    auto* text = static_cast<wchar_t*>(std::malloc(capacity * sizeof(wchar_t)));
    if (text == nullptr) return;
    n = FormatInto(text, capacity, format, args);
    if (n >= 0) DeliverWide(channel->Module, text, static_cast<size_t>(n));
    std::free(text);
    if (n >= 0 || capacity == kMaxLineChars) return;
  }
}

void zema_support_trace_printf(ZemaTraceChannel* channel, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  zema_support_trace_vprintf(channel, format, args);
  va_end(args);
}

void zema_support_set_trace_sink(ZemaTraceSink sink, void* user) {
  std::lock_guard<std::mutex> hold(gSinkLock);
  gSink = sink;
  gSinkUser = sink != nullptr ? user : nullptr;
}

}  // extern "C"

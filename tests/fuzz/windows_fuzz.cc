// The too-large window planner on any block, narrow or UTF-16, with any window and overlap: it ends,
// the first window starts at 0 and the last ends at the block's end, every window's bytes (prefix
// included) fit the limit, each starts inside the one before and a quarter of a window after its start
// at least, so the windows are at most block / (limit / 4) + 1 and their prefixes a quarter of each.
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_check.h"
#include "too_large/too_large.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zema;
  using namespace zema::host;
  fuzz::Settings settings(data, size);
  const uint8_t choice = settings.Byte();
  static constexpr TextEncoding kEncodings[] = {TextEncoding::Bytes, TextEncoding::Utf16Le, TextEncoding::Utf16Be};
  const BlockWidth width = WidthOf(kEncodings[(choice & 3) % 3]);
  const size_t unit = width.Wide ? 2 : 1;
  // The real window, or a small one so that short inputs have many; an overlap up to twice the window.
  const int32_t limit = (choice & 4) ? kWindowLimit : 8 + settings.Word() % 2048;
  const int32_t overlap = (choice & 4) ? kWindowOverlap : settings.Word() % (2 * limit);
  // Repeated, a short input makes a block of real size.
  const size_t repeat = (choice & 8) ? 1 + settings.Byte() % 64 : 1;
  const std::span<const uint8_t> rest(settings.Rest(), settings.RestSize());
  std::vector<uint8_t> block;
  block.reserve(rest.size() * repeat);
  for (size_t i = 0; i < repeat && block.size() < (size_t{1} << 17); ++i) block.insert(block.end(), rest.begin(), rest.end());

  const std::vector<ScanWindow> windows = PlanWindows(block, width, limit, overlap);
  const size_t window = std::max<size_t>(static_cast<size_t>(limit), 4 * unit);
  const size_t step = window / 4 / unit * unit;
  FUZZ_CHECK(!windows.empty() && windows.front().Offset == 0 && windows.front().Prefix.empty(), "a bad first window");
  FUZZ_CHECK(windows.size() <= block.size() / step + 1, "%zu windows for %zu bytes, limit %d", windows.size(),
             block.size(), limit);
  for (size_t i = 0; i < windows.size(); ++i) {
    const ScanWindow& w = windows[i];
    FUZZ_CHECK(w.Offset >= 0 && w.Length >= 0 && static_cast<size_t>(w.Offset) + w.Length <= block.size(),
               "window %zu at %d+%d outside %zu bytes", i, w.Offset, w.Length, block.size());
    FUZZ_CHECK(w.Offset % unit == 0, "window %zu starts inside a character", i);
    const size_t bytes = WindowBytes(block, w, width).size();
    FUZZ_CHECK(bytes <= window, "window %zu: %zu bytes over %zu", i, bytes, window);
    FUZZ_CHECK(w.Prefix.size() * unit <= step, "window %zu: a prefix of %zu", i, w.Prefix.size());
    if (i == 0) continue;
    const ScanWindow& before = windows[i - 1];
    FUZZ_CHECK(static_cast<size_t>(w.Offset) >= before.Offset + step, "window %zu moves on %d bytes", i,
               w.Offset - before.Offset);
    FUZZ_CHECK(w.Offset <= before.Offset + before.Length, "a gap before window %zu", i);
  }
  FUZZ_CHECK(static_cast<size_t>(windows.back().Offset + windows.back().Length) == block.size(),
             "the last window ends at %d of %zu", windows.back().Offset + windows.back().Length, block.size());
  return 0;
}

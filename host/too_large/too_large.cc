#include "too_large/too_large.h"

#include <algorithm>

#include "too_large/script_state.h"

namespace zema::host {

std::optional<TooLargePolicy> ParseTooLargePolicy(std::string_view name) {
  if (name == "windows") return TooLargePolicy::Windows;
  if (name == "block") return TooLargePolicy::Block;
  if (name == "pass") return TooLargePolicy::Pass;
  return std::nullopt;
}

BlockWidth WidthOf(TextEncoding encoding) {
  return {encoding != TextEncoding::Bytes, encoding == TextEncoding::Utf16Be};
}

namespace {

// Bytes before a window's target searched first for a resumable point.
constexpr size_t kResumeSearch = 512;

// The block's characters as the lexer gets them: one byte each, or for UTF-16 the characters up to
// U+00FF (the plug-in drops the others).
class NarrowReader {
 public:
  NarrowReader(std::span<const uint8_t> block, BlockWidth width)
      : Block_(block), Width_(width), Unit_(width.Wide ? 2 : 1) {}

  [[nodiscard]] size_t Unit() const { return Unit_; }
  [[nodiscard]] size_t End() const { return Block_.size() - Block_.size() % Unit_; }
  // The character at byte offset at, if the lexer gets one there.
  [[nodiscard]] std::optional<uint8_t> At(size_t at) const {
    if (!Width_.Wide) return Block_[at];
    uint8_t high = Width_.BigEndian ? Block_[at] : Block_[at + 1];
    uint8_t low = Width_.BigEndian ? Block_[at + 1] : Block_[at];
    if (high != 0) return std::nullopt;
    return low;
  }
  // The next character the lexer gets from byte offset at on, looking at most bound bytes ahead:
  // 0 at the block's end, none when the bound comes first (a long run of dropped characters).
  [[nodiscard]] std::optional<uint8_t> NextWithin(size_t at, size_t bound) const {
    for (const size_t end = std::min(End(), at + bound); at < end; at += Unit_) {
      if (auto c = At(at)) return c;
    }
    if (at >= End()) return 0;
    return std::nullopt;
  }

 private:
  std::span<const uint8_t> Block_;
  BlockWidth Width_;
  size_t Unit_;
};

}  // namespace

std::vector<ScanWindow> PlanWindows(std::span<const uint8_t> block, BlockWidth width, int32_t limit,
                                    int32_t overlap) {
  NarrowReader reader(block, width);
  const size_t unit = reader.Unit();
  auto roundDown = [unit](size_t n) { return n - n % unit; };
  const auto window = static_cast<size_t>(std::max(limit, 4 * static_cast<int32_t>(unit)));
  // Each window starts this much after the one before at least, whatever the overlap asks for, and a
  // prefix longer than this is left out: so a window holds 3/4 of its bytes from the block, planning
  // ends after block / step windows and reads each byte a fixed number of times.
  const size_t step = roundDown(window / 4);
  std::vector<ScanWindow> windows;
  ScriptState state;  // as the lexer stands at the start of the next window
  ScanWindow next;    // the first window starts at 0 as the block does
  for (;;) {
    const size_t start = static_cast<size_t>(next.Offset);
    const size_t budget = roundDown(window - next.Prefix.size() * unit);
    next.Length = static_cast<int32_t>(std::min(block.size() - start, budget));
    windows.push_back(next);
    const size_t end = start + static_cast<size_t>(next.Length);
    if (end >= block.size()) return windows;

    // The next window starts at the last resumable point from start + step up to target, so that
    // whatever starts before it and is at most overlap long ends inside this window.
    const size_t target =
        std::max(start + step, roundDown(end - std::min(end, static_cast<size_t>(std::max(overlap, 0)))));
    std::optional<ScriptState> resume;
    size_t resumeAt = 0;
    const ScriptState atStart = state;
    // Between two characters the lexer gets, every point has the same state and the same character
    // next, so of each such run only its last point (at most target) is a candidate. Copying the state
    // at every candidate costs more than reading, and one is almost always among the last characters
    // before the target: look there first, and over the whole reach only when there is none.
    auto walk = [&](size_t lookFrom) {
      state = atStart;
      auto consider = [&](size_t at, std::optional<uint8_t> next) {
        if (at > start && at >= lookFrom && next && state.Resumable(*next)) {
          resume = state;
          resumeAt = at;
        }
      };
      for (size_t at = start;; at += unit) {
        if (at >= target) {
          const std::optional<uint8_t> c = reader.NextWithin(target, window);
          consider(target, c);
          return;
        }
        if (at >= reader.End()) return;  // never: target lies inside the block
        if (auto c = reader.At(at)) {
          consider(at, c);
          state.Step(*c);
        }
      }
    };
    const size_t lookFrom = std::max(start + step, target > kResumeSearch ? target - kResumeSearch : 0);
    walk(lookFrom);
    if (!resume && lookFrom > start + step) walk(start + step);
    if (resume && resume->Prefix().size() * unit <= step) {
      state = *resume;
    } else {
      // No resumable point in reach, or one whose prefix would not fit: cut at the target, and the
      // window reads on as a lexer starting afresh there does.
      state = ScriptState{};
      resumeAt = target;
    }
    next.Offset = static_cast<int32_t>(resumeAt);
    next.Prefix = state.Prefix();
  }
}

std::vector<uint8_t> WindowBytes(std::span<const uint8_t> block, const ScanWindow& window, BlockWidth width) {
  std::vector<uint8_t> bytes;
  bytes.reserve(window.Prefix.size() * 2 + static_cast<size_t>(window.Length));
  for (char c : window.Prefix) {
    if (width.Wide && width.BigEndian) bytes.push_back(0);
    bytes.push_back(static_cast<uint8_t>(c));
    if (width.Wide && !width.BigEndian) bytes.push_back(0);
  }
  auto slice = block.subspan(static_cast<size_t>(window.Offset), static_cast<size_t>(window.Length));
  bytes.insert(bytes.end(), slice.begin(), slice.end());
  return bytes;
}

}  // namespace zema::host

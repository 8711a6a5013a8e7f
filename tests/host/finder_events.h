// Runs the script finder over a document fed in chunks of one size and records what it reported,
// as plain values that outlive the callbacks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "finder/script_finder.h"

namespace zema::host::testing {

struct SeenScript {
  uint64_t Offset = 0;
  uint64_t Length = 0;
  Namespace Ns = Namespace::Html;
  bool Terminated = true;
  std::string Text;
  std::string TagName;
  uint64_t TagOffset = 0;
  std::string Own;  // an SVG script's own text runs, each as written, joined by '|' (CDATA ones in [])
  bool operator==(const SeenScript&) const = default;
};

struct SeenAttribute {
  std::string Name;
  std::string Value;
  uint64_t Offset = 0, End = 0, ValueOffset = 0, ValueLength = 0;
  char Quote = 0;
  bool operator==(const SeenAttribute&) const = default;
};

struct SeenTag {
  std::string Name;
  Namespace Ns = Namespace::Html;
  uint64_t Offset = 0, End = 0;
  bool SelfClosing = false;
  std::vector<SeenAttribute> Attributes;
  bool operator==(const SeenTag&) const = default;
};

struct Seen {
  std::vector<SeenScript> Scripts;
  std::vector<SeenTag> Tags;
  std::vector<FinderLimit> Limits;
  uint64_t Steps = 0;
  // Steps takes no part in equality, so a whole-document run and a chunked run compare equal even
  // when their step counts differ.
  bool operator==(const Seen& o) const { return Scripts == o.Scripts && Tags == o.Tags && Limits == o.Limits; }
};

class RecordingSink final : public ScriptFinderSink {
 public:
  Seen Result;
  void OnStartTag(const FoundTag& tag) override { Result.Tags.push_back(Copy(tag)); }
  void OnScript(const FoundScript& s) override {
    std::string own;
    for (const FoundTextRun& run : s.OwnText) {
      if (!own.empty()) own += '|';
      own += run.Cdata ? "[" + std::string(run.Text) + "]" : std::string(run.Text);
    }
    Result.Scripts.push_back({s.TextOffset, s.TextLength, s.Ns, s.Terminated, std::string(s.Text),
                              std::string(s.Tag->Name), s.Tag->Offset, own});
  }
  void OnLimit(FinderLimit limit) override { Result.Limits.push_back(limit); }
  [[nodiscard]] bool KeepsAttribute(std::string_view name) const override { return name.starts_with("on"); }

 private:
  static SeenTag Copy(const FoundTag& tag) {
    SeenTag t{std::string(tag.Name), tag.Ns, tag.Offset, tag.End, tag.SelfClosing, {}};
    for (const FoundAttribute& a : tag.Attributes)
      t.Attributes.push_back({std::string(a.Name), std::string(a.RawValue), a.Offset, a.End, a.ValueOffset,
                              a.ValueLength, a.Quote});
    return t;
  }
};

// Two readings of a select report each in its own order: the reports in the order a single reading
// gives them (scripts as they end, tags by position), whatever the chunks.
inline Seen Ordered(Seen seen) {
  std::stable_sort(seen.Scripts.begin(), seen.Scripts.end(), [](const SeenScript& a, const SeenScript& b) {
    return a.Offset + a.Length != b.Offset + b.Length ? a.Offset + a.Length < b.Offset + b.Length : a.Offset > b.Offset;
  });
  std::stable_sort(seen.Tags.begin(), seen.Tags.end(), [](const SeenTag& a, const SeenTag& b) { return a.Offset < b.Offset; });
  return seen;
}

// chunk 0: the whole document in one Feed.
inline Seen RunFinder(std::string_view doc, size_t chunk = 0, FinderLimits limits = {},
                      FinderReadings readings = FinderReadings::Both) {
  RecordingSink sink;
  ScriptFinder finder(sink, limits, readings);
  const auto* bytes = reinterpret_cast<const uint8_t*>(doc.data());
  if (chunk == 0) chunk = std::max<size_t>(doc.size(), 1);
  for (size_t at = 0; at < doc.size(); at += chunk)
    finder.Feed(std::span<const uint8_t>(bytes + at, std::min(chunk, doc.size() - at)));
  finder.Finish();
  sink.Result.Steps = finder.Steps();
  return Ordered(sink.Result);
}

// The work the finder does on a document, with a sink that keeps nothing (a nested script's text
// copied for each would cost more than the finder).
inline uint64_t FinderSteps(std::string_view doc) {
  struct NullSink final : ScriptFinderSink {
    void OnStartTag(const FoundTag&) override {}
    void OnScript(const FoundScript&) override {}
    void OnLimit(FinderLimit) override {}
    [[nodiscard]] bool KeepsAttribute(std::string_view) const override { return true; }
  } sink;
  ScriptFinder finder(sink);
  finder.Feed(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(doc.data()), doc.size()));
  finder.Finish();
  return finder.Steps();
}

// The document in two chunks, split at `cut`.
inline Seen RunFinderSplit(std::string_view doc, size_t cut) {
  RecordingSink sink;
  ScriptFinder finder(sink);
  const auto* bytes = reinterpret_cast<const uint8_t*>(doc.data());
  finder.Feed(std::span<const uint8_t>(bytes, cut));
  finder.Feed(std::span<const uint8_t>(bytes + cut, doc.size() - cut));
  finder.Finish();
  return Ordered(sink.Result);
}

// A namespace that is neither Html nor Svg is named math.
inline const char* NsName(Namespace ns) {
  return ns == Namespace::Html ? "html" : ns == Namespace::Svg ? "svg" : "math";
}

}  // namespace zema::host::testing

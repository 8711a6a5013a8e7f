// The HTML script finder on any page, with small limits so that they are hit: every script's text lies
// inside the document and is exactly its bytes there, after its own start tag; scripts come in the order
// they end, and two are either apart or one lies inside an SVG script's text, whose own text no other
// script shares; every tag's attributes lie inside the tag. Feeding the page in the chunks the input
// chooses (one byte at a time among them) gives the same scripts and tags as feeding it whole, a finder
// that read another document first gives the same as a fresh one, and the work counter stays within a
// fixed number of steps a byte.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "finder/script_finder.h"

namespace zema::fuzz {
namespace {

// Work the finder may do per byte of the page, with room for a short page's fixed costs.
constexpr uint64_t kStepsPerByte = 64;
constexpr uint64_t kStepsFixed = 4096;

struct Script {
  uint64_t TagOffset, TagEnd, Offset, Length;
  std::string Text;
  bool Terminated;
  host::Namespace Ns;
  std::string Own;
  bool operator==(const Script&) const = default;
};

struct Tag {
  std::string Name;
  uint64_t Offset, End;
  std::vector<uint64_t> Attributes;  // offset, end, value offset, value length for each
  bool operator==(const Tag&) const = default;
};

class Recorder final : public host::ScriptFinderSink {
 public:
  explicit Recorder(std::string_view page) : Page(page), Owned(page.size()) {}
  void OnStartTag(const host::FoundTag& tag) override {
    if (Ignoring) return;
    FUZZ_CHECK(tag.Offset < tag.End && tag.End <= Page.size(), "tag %llu..%llu in a page of %zu bytes",
               static_cast<unsigned long long>(tag.Offset), static_cast<unsigned long long>(tag.End), Page.size());
    FUZZ_CHECK(Page[tag.Offset] == '<', "a tag that does not start with '<'");
    Tag recorded{std::string(tag.Name), tag.Offset, tag.End, {}};
    for (const host::FoundAttribute& a : tag.Attributes) {
      FUZZ_CHECK(tag.Offset < a.Offset && a.Offset <= a.End && a.End <= tag.End, "an attribute outside its tag");
      FUZZ_CHECK(a.ValueOffset + a.ValueLength <= a.End, "a value past its attribute");
      FUZZ_CHECK(Page.substr(a.ValueOffset, a.ValueLength) == a.RawValue, "a raw value that is not the page's bytes");
      recorded.Attributes.insert(recorded.Attributes.end(), {a.Offset, a.End, a.ValueOffset, a.ValueLength});
    }
    Tags.push_back(std::move(recorded));
  }
  void OnScript(const host::FoundScript& script) override {
    if (Ignoring) return;
    FUZZ_CHECK(script.Tag != nullptr, "a script without its start tag");
    FUZZ_CHECK(script.TextOffset + script.TextLength <= Page.size(), "script text past the page");
    FUZZ_CHECK(script.TextOffset >= script.Tag->End, "script text inside its own start tag");
    FUZZ_CHECK(script.Text == Page.substr(script.TextOffset, script.TextLength), "script text is not the page's bytes");
    // Scripts come as they end. One that ended before lies wholly before this one, or wholly inside it
    // when this one is an SVG script, whose text keeps its child markup (an SVG script, or an HTML one
    // under an integration point such as <title>): never do two share only part of their bytes.
    const uint64_t end = script.TextOffset + script.TextLength;
    for (const Script& earlier : Strict ? Scripts : std::vector<Script>{}) {
      const uint64_t earlierEnd = earlier.Offset + earlier.Length;
      FUZZ_CHECK(earlierEnd <= end, "a script reported before one that ends earlier");
      const bool before = earlierEnd <= script.TextOffset;
      const bool inside = script.Ns == host::Namespace::Svg && earlier.TagOffset >= script.TextOffset;
      FUZZ_CHECK(before || inside, "scripts at %llu and %llu overlap", static_cast<unsigned long long>(earlier.Offset),
                 static_cast<unsigned long long>(script.TextOffset));
    }
    // An SVG script's own text lies in its text, in order, and in no other script's own text: each
    // byte is scanned once however scripts nest.
    uint64_t from = script.TextOffset;
    std::string own;
    for (const host::FoundTextRun& run : script.OwnText) {
      FUZZ_CHECK(run.Offset >= from && run.Offset + run.Text.size() <= end, "an own-text run outside its script");
      FUZZ_CHECK(Page.substr(run.Offset, run.Text.size()) == run.Text, "an own-text run that is not the page's bytes");
      for (uint64_t at = run.Offset; Strict && at < run.Offset + run.Text.size(); ++at) {
        FUZZ_CHECK(!Owned[at], "byte %llu in two scripts' own text", static_cast<unsigned long long>(at));
        Owned[at] = true;
      }
      from = run.Offset + run.Text.size();
      own += run.Text;
      own += '|';
    }
    FUZZ_CHECK(script.Ns == host::Namespace::Svg || script.OwnText.empty(), "own-text runs for an HTML script");
    Scripts.push_back({script.Tag->Offset, script.Tag->End, script.TextOffset, script.TextLength,
                       std::string(script.Text), script.Terminated, script.Ns, std::move(own)});
  }
  void OnLimit(host::FinderLimit limit) override {
    if (!Ignoring) Limits.push_back(limit);
  }

  [[nodiscard]] bool KeepsAttribute(std::string_view name) const override { return name.starts_with("on"); }

  // The order and nesting checks hold for one reading; with both, each reading's reports interleave
  // with the other's as the chunks fall, and they are compared once put in order (Ordered).
  bool Strict = true;
  bool Ignoring = false;  // reading an earlier document
  std::string_view Page;
  std::vector<bool> Owned;
  std::vector<host::FinderLimit> Limits;
  std::vector<Script> Scripts;
  std::vector<Tag> Tags;
};

// Feeds page in chunks whose sizes come from sizes (cycled; 0 stands for an empty chunk). With a
// `before` document, the same finder reads that one first (its reports dropped) and is Reset.
Recorder Run(std::string_view page, const std::vector<uint32_t>& sizes, uint64_t* steps,
             const std::string_view* before = nullptr, host::FinderReadings readings = host::FinderReadings::Both) {
  Recorder recorder(page);
  recorder.Strict = readings != host::FinderReadings::Both;
  host::ScriptFinder finder(recorder, {.MaxDepth = 24, .MaxAttributes = 8}, readings);
  const auto* bytes = reinterpret_cast<const uint8_t*>(page.data());
  if (before) {
    recorder.Ignoring = true;
    finder.Feed(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(before->data()), before->size()));
    finder.Finish();
    recorder.Ignoring = false;
    finder.Reset();
  }
  size_t at = 0;
  for (size_t k = 0; at < page.size(); ++k) {
    const size_t n = std::min<size_t>(sizes[k % sizes.size()], page.size() - at);
    finder.Feed(std::span<const uint8_t>(bytes + at, n));
    at += n;
  }
  finder.Finish();
  *steps = finder.Steps();
  // In the order one reading gives: scripts as they end (an inner one first), tags by position.
  std::stable_sort(recorder.Scripts.begin(), recorder.Scripts.end(), [](const Script& a, const Script& b) {
    return a.Offset + a.Length != b.Offset + b.Length ? a.Offset + a.Length < b.Offset + b.Length : a.Offset > b.Offset;
  });
  std::stable_sort(recorder.Tags.begin(), recorder.Tags.end(), [](const Tag& a, const Tag& b) { return a.Offset < b.Offset; });
  return recorder;
}

// Whether every script of `one` is among those of `both`.
bool Holds(const std::vector<Script>& both, const std::vector<Script>& one) {
  return std::all_of(one.begin(), one.end(), [&](const Script& s) {
    return std::any_of(both.begin(), both.end(), [&](const Script& b) {
      return b.Offset == s.Offset && b.Length == s.Length && b.Ns == s.Ns;
    });
  });
}

}  // namespace
}  // namespace zema::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zema::fuzz;
  Settings settings(data, size);
  std::vector<uint32_t> sizes;
  for (uint8_t n = 1 + settings.Byte() % 8; n > 0; --n) sizes.push_back(settings.Byte() % 64);
  sizes.push_back(1 + settings.Byte());  // so that every cycle moves on
  const uint8_t cut = settings.Byte();
  const std::string_view page(reinterpret_cast<const char*>(settings.Rest()), settings.RestSize());

  uint64_t steps = 0;
  const uint32_t all = static_cast<uint32_t>(page.size() + 1);
  // Each reading of a select alone, checked strictly; both together hold what each finds, and do at
  // most the work of two.
  const Recorder current = Run(page, {all}, &steps, nullptr, zema::host::FinderReadings::CurrentSelect);
  FUZZ_CHECK(steps <= kStepsFixed + kStepsPerByte * page.size(), "%llu steps for %zu bytes",
             static_cast<unsigned long long>(steps), page.size());
  const Recorder legacy = Run(page, {all}, &steps, nullptr, zema::host::FinderReadings::LegacySelect);
  FUZZ_CHECK(steps <= kStepsFixed + kStepsPerByte * page.size(), "%llu steps for %zu bytes, legacy select",
             static_cast<unsigned long long>(steps), page.size());
  const Recorder whole = Run(page, {all}, &steps);
  FUZZ_CHECK(steps <= 2 * (kStepsFixed + kStepsPerByte * page.size()), "%llu steps for %zu bytes, both readings",
             static_cast<unsigned long long>(steps), page.size());
  FUZZ_CHECK(Holds(whole.Scripts, current.Scripts) && Holds(whole.Scripts, legacy.Scripts),
             "both readings miss a script one of them finds");
  uint64_t chunkedSteps = 0;
  const Recorder chunked = Run(page, sizes, &chunkedSteps);
  FUZZ_CHECK(chunked.Scripts == whole.Scripts, "%zu scripts whole, %zu in chunks", whole.Scripts.size(),
             chunked.Scripts.size());
  FUZZ_CHECK(chunked.Tags == whole.Tags, "%zu tags whole, %zu in chunks", whole.Tags.size(), chunked.Tags.size());
  FUZZ_CHECK(chunkedSteps <= 2 * (kStepsFixed + kStepsPerByte * page.size()), "%llu steps for %zu bytes in chunks",
             static_cast<unsigned long long>(chunkedSteps), page.size());
  // A finder that read another document first (here a cut of this one: it may end inside any
  // construct) gives what a fresh one gives.
  const std::string_view before = page.substr(0, cut * page.size() / 256);
  const Recorder reused = Run(page, {static_cast<uint32_t>(page.size() + 1)}, &chunkedSteps, &before);
  FUZZ_CHECK(reused.Scripts == whole.Scripts && reused.Tags == whole.Tags && reused.Limits == whole.Limits,
             "a reused finder reports otherwise than a fresh one");
  if (page.size() <= 512) {
    const Recorder bytewise = Run(page, {1}, &chunkedSteps);
    FUZZ_CHECK(bytewise.Scripts == whole.Scripts, "byte by byte: %zu scripts, %zu whole", bytewise.Scripts.size(),
               whole.Scripts.size());
    FUZZ_CHECK(bytewise.Tags == whole.Tags, "byte by byte: other tags");
  }
  return 0;
}

// Finds, while a document streams in, every script element a browser would create from it, and the
// start tags whose attributes may carry script. It follows the HTML tokenizer for every rule that
// decides where script text starts and ends, and keeps only the part of tree construction that
// changes those decisions: the open elements' namespaces (with the integration points), template,
// select, frameset and the places where a script start tag is ignored. Scripting is taken as on
// (noscript is raw text), as in a browser that runs the scripts we are looking for. Where engines
// differ (the select content model: FinderReadings), both readings are followed and what either
// finds is reported.
//
// Memory is bounded: the tokenizer state, at most FinderLimits::MaxDepth open elements, the current
// tag (its bytes and at most MaxAttributes attributes) and the text of the open script elements.
// Time is linear in the input for every input; Steps() counts the work so tests can check that.
//
// Nothing is decoded: names are ASCII lower-cased as the tokenizer does, values and texts are the
// document's bytes. Documents are fed as bytes (UTF-8 or a legacy ASCII-compatible charset); UTF-16
// documents are transcoded by the caller, which maps offsets back.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace zema::host {

enum class Namespace : uint8_t { Html, Svg, MathMl };

// Views are valid only during the callback: they point into the chunk being fed, or into the
// finder's own buffers when a token crossed a chunk boundary. Offsets are absolute byte offsets in
// the document as fed since construction or the last Reset().
struct FoundAttribute {
  std::string_view Name;      // ASCII lower-cased, a NUL as U+FFFD (UTF-8); "xlink:href" stays as written
  std::string_view RawValue;  // the value's bytes exactly as in the document: character references NOT decoded
  uint64_t Offset = 0;        // first byte of the name
  uint64_t End = 0;           // one past the attribute's last byte (closing quote included)
  uint64_t ValueOffset = 0;   // first byte of the value (inside the quotes); == End when there is no value
  uint64_t ValueLength = 0;
  char Quote = 0;             // '"', '\'' or 0 (unquoted, or no value)
};

struct FoundTag {
  std::string_view Name;                       // ASCII lower-cased
  Namespace Ns = Namespace::Html;              // the namespace of the element it creates
  std::span<const FoundAttribute> Attributes;  // document order; a repeated name is dropped (first wins)
  uint64_t Offset = 0;                         // the '<'
  uint64_t End = 0;                            // one past the '>'
  bool SelfClosing = false;
};

// A run of an SVG script's own text: a text node of its own, not its children's.
struct FoundTextRun {
  uint64_t Offset = 0;
  std::string_view Text;  // the document's bytes
  bool Cdata = false;     // a CDATA section's content: literal; otherwise character references apply
};

struct FoundScript {
  const FoundTag* Tag = nullptr;   // its start tag, attributes included
  uint64_t TextOffset = 0;         // the bytes between the start tag and the end tag (or what ended it)
  uint64_t TextLength = 0;
  std::string_view Text;           // exactly those bytes
  Namespace Ns = Namespace::Html;  // Html: raw text, nothing to decode. Svg: parsed text, which Text
                                   // gives with its child markup; what the script runs is OwnText
  bool Terminated = true;          // false when the input ended inside it
  // Svg: the text that is the script's own (its text children: what a browser runs), in order; tags,
  // comments and child elements' content left out, so nested scripts' text is in no parent's runs.
  std::span<const FoundTextRun> OwnText;
};

enum class FinderLimit : uint8_t { Depth, Attributes };

class ScriptFinderSink {
 public:
  virtual ~ScriptFinderSink() = default;
  // Every start tag with at least one attribute that creates an element or adds attributes to one
  // (html, head, body), outside raw text and script data. Tags the tree builder ignores entirely (in
  // frameset but frame and frameset, in a table's column group) are left out. A script start tag
  // comes here first, then its OnScript. Each reading reports in document order; a tag or script
  // both readings find is reported once.
  virtual void OnStartTag(const FoundTag& tag) = 0;
  // Every script element a browser would create: HTML script elements and SVG script elements,
  // those in <template> content included (cloning the content makes them run). Not <math><script>,
  // nor anything inside raw text, RCDATA or PLAINTEXT. Every type: filtering is the caller's job.
  // Reported when the element ends, so an SVG script inside an SVG script comes before its parent.
  virtual void OnScript(const FoundScript& script) = 0;
  // A limit was hit (once per kind per document); the finder goes on as FinderLimits describes.
  virtual void OnLimit(FinderLimit limit) = 0;
  // Past MaxAttributes, whether an attribute of this (lower-cased) name is still reported: the names
  // that may carry script, so that no limit lets a carrier through.
  [[nodiscard]] virtual bool KeepsAttribute(std::string_view /*name*/) const { return false; }
};

struct FinderLimits {
  // Open elements remembered. Deeper ones are counted, not remembered, but for those whose namespace
  // or integration point differs from their parent's (at most MaxDepth of them), so every deep
  // element's namespace is known. Any end tag while some are open closes one of them, but an SVG
  // script is ended only by its own end tag (a browser ignores one that matches no open element), at
  // the cost of a longer script; scripts among them are still found.
  uint32_t MaxDepth = 512;
  // Attributes kept per tag; the rest are parsed (they still decide where the tag ends) and dropped,
  // but for those the sink keeps (ScriptFinderSink::KeepsAttribute) and those the tree rules read.
  uint32_t MaxAttributes = 256;
};

// The select content model: today's standard parses a select's content as in body (so it holds any
// element), engines before it ignored most tags there. Both (the default) reports what either reading
// finds, each once; the others follow one reading, for tests against a reference.
enum class FinderReadings : uint8_t { Both, CurrentSelect, LegacySelect };

class ScriptFinder {
 public:
  explicit ScriptFinder(ScriptFinderSink& sink, FinderLimits limits = {},
                        FinderReadings readings = FinderReadings::Both);
  ~ScriptFinder();
  ScriptFinder(const ScriptFinder&) = delete;
  ScriptFinder& operator=(const ScriptFinder&) = delete;

  void Feed(std::span<const uint8_t> chunk);  // chunks of any size, 0 and 1 byte included
  void Finish();                              // end of input: reports the open scripts unterminated
  void Reset();                               // ready for a new document; keeps its buffers
  // Everything before this offset is decided: no later callback reports a tag, an attribute or a
  // script text that starts before it. The start of the tag being read (or of a '<' that may begin
  // one) or of the outermost open script's start tag; else everything fed.
  [[nodiscard]] uint64_t Settled() const;
  [[nodiscard]] uint64_t Steps() const;       // work done: bytes examined plus per-token steps

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zema::host

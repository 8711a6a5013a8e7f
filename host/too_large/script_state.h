// How the plug-in's lexer stands at a point of a script: in code (and whether a "/" there would be a
// division), or inside a string, a comment, a regular expression or a template. The host cannot call
// the plug-in's lexer, so this follows the same rules one narrow character at a time: names and
// keywords, numbers, operators with the HTML comment markers, strings, comments, regular expressions,
// and templates with their substitutions nested up to 16 deep.
//
// Its use: a window cut out of a block at a point where the state is Resumable gets Prefix() in
// front, a few characters that put a lexer starting afresh into the same state, so the window's
// literals come out exactly as they would from the whole block.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zema::host {

class ScriptState {
 public:
  // Templates open inside this many substitutions at most; a backquote deeper in starts nothing.
  static constexpr int kMaxTemplateDepth = 16;
  // A prefix holds at most this many "{" (so at most about 120 characters).
  static constexpr uint32_t kMaxPrefixBraces = 64;

  // Reads one character of the narrow text (a UTF-16 block's characters above U+00FF never reach the
  // lexer and must not be given here).
  void Step(uint8_t c);

  // Whether a window may start before next, the character that follows: true where the lexer has no
  // token half read, so the prefix alone carries the state over.
  [[nodiscard]] bool Resumable(uint8_t next) const;
  // The characters that bring a fresh lexer to this state; meaningful where Resumable is true.
  [[nodiscard]] std::string Prefix() const;

 private:
  enum class Mode : uint8_t {
    Code, Name, Zero, Octal, Hex, Integer, Fraction, ExponentMark, ExponentDigits, Operator, Slash,
    String, StringEscape, StringEscapeCr, LineComment, BlockComment, BlockStar, Regex, RegexEscape,
    RegexFlags, Template, TemplateEscape, TemplateDollar,
  };
  void InCode(uint8_t c);
  bool InOperator(uint8_t c);  // false: c is given back
  void EndName();
  void Emit(bool division) { Division_ = division; }

  Mode Mode_ = Mode::Code;
  bool Division_ = false;  // a "/" now would be division: the last token was ")", a number or a name
  bool HtmlCommentSeen_ = false;
  uint8_t Quote_ = 0;
  char Op_[4] = {};
  uint8_t OpLength_ = 0;
  char Name_[12] = {};
  uint8_t NameLength_ = 0;  // 13: longer than every keyword
  uint8_t Depth_ = 0;       // open substitutions
  std::array<uint32_t, kMaxTemplateDepth> Braces_{};  // "{" open in each substitution
};

}  // namespace zema::host

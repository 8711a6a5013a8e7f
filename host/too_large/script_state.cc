/*
 * Follows the lexical state of a script one byte at a time, so that its text can be cut and read
 * on from the cut. Step takes the bytes in order and moves between modes, with InCode starting
 * tokens, InOperator and EndName finishing them, and Emit recording whether a "/" after the token
 * divides. Resumable then tells whether the state before the next byte can be rebuilt, and Prefix
 * writes the short text that puts a lexer back into it.
 */
#include "too_large/script_state.h"

#include <algorithm>
#include <string_view>

namespace zema::host {
namespace {

bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
// An "@" can start a name, as in "@cc_on", but not continue one: there it ends the name and begins
// another.
bool IsNameStart(uint8_t c) { return IsLetter(c) || c == '_' || c == '$' || c == '@'; }
bool IsNamePart(uint8_t c) { return IsLetter(c) || IsDigit(c) || c == '_' || c == '$'; }
bool IsLineBreak(uint8_t c) { return c == '\n' || c == '\r'; }
bool IsPunctuator(uint8_t c) { return std::string_view(";.[]{}(),?:~").find(static_cast<char>(c)) != std::string_view::npos; }
bool IsOperatorStart(uint8_t c) { return std::string_view("|^&=!<>*%+-").find(static_cast<char>(c)) != std::string_view::npos; }

// The lexer's keywords: after one of them a "/" begins a regular expression.
bool IsKeyword(std::string_view name) {
  static constexpr std::string_view kKeywords[] = {
      "do", "if", "in", "@if", "for", "int", "new", "try", "var", "@end", "@set", "byte", "case", "char",
      "else", "enum", "goto", "long", "null", "this", "true", "void", "with", "@elif", "break", "catch",
      "class", "const", "false", "final", "float", "short", "super", "throw", "while", "@cc_on", "delete",
      "double", "export", "import", "native", "public", "return", "static", "switch", "throws", "typeof",
      "boolean", "default", "extends", "finally", "package", "private", "abstract", "continue", "debugger",
      "function", "volatile", "interface", "protected", "transient", "implements", "instanceof",
      "synchronized"};
  return std::find(std::begin(kKeywords), std::end(kKeywords), name) != std::end(kKeywords);
}

}  // namespace

void ScriptState::EndName() {
  // NameLength_ stops at one past the buffer, so a name too long for Name_ is not compared by its
  // cut-off start and counts as an ordinary name. After "return" a "/" begins a regular
  // expression, after "x" it divides.
  bool keyword = NameLength_ <= sizeof Name_ && IsKeyword(std::string_view(Name_, NameLength_));
  Emit(!keyword);
  Mode_ = Mode::Code;
}

void ScriptState::InCode(uint8_t c) {
  if (IsNameStart(c)) {
    Name_[0] = static_cast<char>(c);
    NameLength_ = 1;
    Mode_ = Mode::Name;
  } else if (c == '/') {
    Mode_ = Mode::Slash;
  } else if (c == '"' || c == '\'') {
    Quote_ = c;
    Mode_ = Mode::String;
  } else if (c == '0') {
    Mode_ = Mode::Zero;
  } else if (IsDigit(c)) {
    Mode_ = Mode::Integer;
  } else if (c == '`' && Depth_ < kMaxTemplateDepth) {
    Mode_ = Mode::Template;
  } else if (Depth_ > 0 && c == '{') {
    ++Braces_[Depth_ - 1];
    Emit(false);
  } else if (Depth_ > 0 && c == '}') {
    if (Braces_[Depth_ - 1] == 0) {
      --Depth_;  // the substitution ends and its template goes on
      Mode_ = Mode::Template;
    } else {
      --Braces_[Depth_ - 1];
      Emit(false);
    }
  } else if (IsPunctuator(c)) {
    // Of the punctuators only ")" makes a following "/" a division, as in "(a)/2".
    Emit(c == ')');
  } else if (IsOperatorStart(c)) {
    Op_[0] = static_cast<char>(c);
    OpLength_ = 1;
    Mode_ = Mode::Operator;
  }
  // Blanks and every other character are skipped.
}

// Extends the held operator by c or ends it. True means that c was taken; false leaves it for Step
// to read as code. In "=/x/" the "/" ends the "=" and is given back, so that it can begin the
// regular expression. Op_ holds three characters at most, as in ">>>" or "<!-".
bool ScriptState::InOperator(uint8_t c) {
  const std::string_view op(Op_, OpLength_);
  auto hold = [&] {
    Op_[OpLength_++] = static_cast<char>(c);
    return true;
  };
  auto emit = [&](bool consumed) {
    Emit(false);
    Mode_ = Mode::Code;
    return consumed;
  };
  if (OpLength_ == 1) {
    switch (Op_[0]) {
      case '|': case '&': return emit(c == static_cast<uint8_t>(Op_[0]) || c == '=');
      case '^': case '*': case '%': return emit(c == '=');
      case '=': case '!': return c == '=' ? hold() : emit(false);
      case '<': return c == '<' || c == '!' ? hold() : emit(c == '=');
      case '>': return c == '>' ? hold() : emit(c == '=');
      case '+': return emit(c == '=' || c == '+');
      // "--" is held back only once "<!--" was seen, as only then can a ">" turn it into the
      // vanishing "-->".
      case '-': return c == '-' && HtmlCommentSeen_ ? hold() : emit(c == '=' || c == '-');
    }
  } else if (op == ">>") {
    return c == '>' ? hold() : emit(c == '=');
  } else if (op == "<!") {
    return c == '-' ? hold() : emit(false);
  } else if (op == "--") {
    if (c == '>') {  // "-->" after "<!--" vanishes and leaves the last token as it was
      Mode_ = Mode::Code;
      return true;
    }
    return emit(false);
  } else if (op == "<!-") {
    if (c == '-') {
      HtmlCommentSeen_ = true;
      Mode_ = Mode::LineComment;
      return true;
    }
    return emit(false);
  }
  return emit(c == '=');  // "==", "!=", "<<", ">>>"
}

// A return takes c, a continue reads it again in the mode just set, and a break leaves the switch
// for the number ending at the bottom. A new case that continues must change the mode first, or
// the loop would not end.
void ScriptState::Step(uint8_t c) {
  for (;;) {  // each pass either takes c or gives it back to be read again in the new mode
    switch (Mode_) {
      case Mode::Code:
        return InCode(c);
      case Mode::Name:
        if (IsNamePart(c)) {
          if (NameLength_ < sizeof Name_) Name_[NameLength_] = static_cast<char>(c);
          NameLength_ = static_cast<uint8_t>(std::min<int>(NameLength_ + 1, sizeof Name_ + 1));
          return;
        }
        EndName();
        continue;
      // The character after a leading 0 picks the kind of number: "017" is octal, "08" decimal,
      // "0x1F" hexadecimal. Others end it.
      case Mode::Zero:
        if (c >= '0' && c <= '7') Mode_ = Mode::Octal;
        else if (c == '8' || c == '9') Mode_ = Mode::Integer;
        else if (c == 'x' || c == 'X') Mode_ = Mode::Hex;
        else break;
        return;
      case Mode::Octal:
        if (c >= '0' && c <= '7') return;
        break;
      case Mode::Hex:
        if (IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) return;
        break;
      case Mode::Integer:
      case Mode::Fraction:
        if (IsDigit(c)) return;
        // Only the first "." belongs to the number; in "1.2.3" the second one ends it.
        if (c == '.' && Mode_ == Mode::Integer) {
          Mode_ = Mode::Fraction;
          return;
        }
        if (c == 'e' || c == 'E') {
          Mode_ = Mode::ExponentMark;
          return;
        }
        break;
      case Mode::ExponentMark:
        // A sign counts only right after the "e": "1e-5" is one number, while in "1e5-2" the "-"
        // ends it.
        if (IsDigit(c) || c == '+' || c == '-') {
          Mode_ = Mode::ExponentDigits;
          return;
        }
        break;
      case Mode::ExponentDigits:
        if (IsDigit(c)) return;
        break;
      case Mode::Operator:
        if (InOperator(c)) return;
        continue;
      case Mode::Slash:
        if (c == '/') {
          Mode_ = Mode::LineComment;
          return;
        }
        if (c == '*') {
          Mode_ = Mode::BlockComment;
          return;
        }
        if (c == '=' || Division_) {  // "/=" is always the operator
          Emit(false);
          Mode_ = Mode::Code;
          if (c == '=') return;
          continue;  // the character after a division sign is read again
        }
        Mode_ = Mode::Regex;  // the character after the "/" is the first of the body
        continue;
      case Mode::String:
        if (c == Quote_) {
          Emit(false);
          Mode_ = Mode::Code;
        } else if (IsLineBreak(c)) {
          Emit(false);
          Mode_ = Mode::Code;
          continue;
        } else if (c == '\\') {
          Mode_ = Mode::StringEscape;
        }
        return;
      case Mode::StringEscape:
        // A backslash before "\r\n" continues the line over both characters; without the extra
        // mode the "\n" would end the string.
        Mode_ = c == '\r' ? Mode::StringEscapeCr : Mode::String;
        return;
      case Mode::StringEscapeCr:
        Mode_ = Mode::String;
        if (c == '\n') return;
        continue;
      case Mode::LineComment:
        if (IsLineBreak(c)) Mode_ = Mode::Code;
        return;
      case Mode::BlockComment:
        if (c == '*') Mode_ = Mode::BlockStar;
        return;
      case Mode::BlockStar:
        if (c == '/') Mode_ = Mode::Code;
        else if (c != '*') Mode_ = Mode::BlockComment;
        return;
      case Mode::Regex:
        if (c == '/') Mode_ = Mode::RegexFlags;
        else if (c == '\\') Mode_ = Mode::RegexEscape;
        else if (IsLineBreak(c)) {
          Emit(false);
          Mode_ = Mode::Code;
          continue;
        }
        return;
      case Mode::RegexEscape:
        Mode_ = Mode::Regex;
        return;
      case Mode::RegexFlags:
        if (c == 'g' || c == 'i' || c == 'm') return;
        Emit(false);
        Mode_ = Mode::Code;
        continue;
      // Unlike a string, a template goes on over line breaks.
      case Mode::Template:
        if (c == '`') {
          Emit(false);
          Mode_ = Mode::Code;
        } else if (c == '\\') {
          Mode_ = Mode::TemplateEscape;
        } else if (c == '$') {
          Mode_ = Mode::TemplateDollar;
        }
        return;
      case Mode::TemplateEscape:
        Mode_ = Mode::Template;
        return;
      case Mode::TemplateDollar:
        Mode_ = Mode::Template;
        if (c == '{') {
          // Depth_ is below kMaxTemplateDepth here: InCode opens a template only below it, and the
          // end of a substitution lowers it before its template goes on.
          Braces_[Depth_++] = 0;
          Emit(false);  // the chunk before the substitution is a string
          Mode_ = Mode::Code;
          return;
        }
        // The character is read again because it may matter to the template: in "$${" the second
        // "$" still opens a substitution.
        continue;
    }
    // A number ends: the character is read again as code.
    Emit(true);
    Mode_ = Mode::Code;
  }
}

bool ScriptState::Resumable(uint8_t next) const {
  // The prefix reopens every "{" of the open substitutions; past a few it would eat into the window.
  uint32_t braces = 0;
  for (uint8_t level = 0; level < Depth_; ++level) braces += Braces_[level];
  if (braces > kMaxPrefixBraces) return false;
  switch (Mode_) {
    case Mode::Code:
    case Mode::String:
    case Mode::LineComment:
    case Mode::BlockComment:
    case Mode::Template:
      return true;
    case Mode::Regex:  // the prefix's "/" must not meet a second "/", a "*" or a "="
      return next != '/' && next != '*' && next != '=' && !IsLineBreak(next);
    // The remaining modes are inside a token or an escape, which Prefix has no text for.
    default:
      return false;
  }
}

// Call it only where Resumable is true; for other modes the result leaves out the unfinished
// token. A cut after "`a${ f({" has one level with one open brace and gives "`${{".
std::string ScriptState::Prefix() const {
  std::string prefix = HtmlCommentSeen_ ? "<!--\n" : "";
  for (uint8_t level = 0; level < Depth_; ++level) {
    prefix += "`${";
    prefix.append(Braces_[level], '{');
  }
  // Comments keep the token before them, so the prefix sets it up ahead of the comment.
  const char* division = Division_ ? "0 " : "";
  switch (Mode_) {
    // The blank after the 0 keeps it apart from the text that follows, which might start with a
    // digit or an "x" and become part of the number.
    case Mode::Code: return prefix + division;
    // Strings, regular expressions and templates need no "0 ", since their end emits a token of
    // its own. Before the "/" of a regular expression it would even turn that into a division.
    case Mode::String: return prefix + static_cast<char>(Quote_);
    case Mode::LineComment: return prefix + division + "//";
    case Mode::BlockComment: return prefix + division + "/*";
    case Mode::Regex: return prefix + "/";
    case Mode::Template: return prefix + "`";
    default: return prefix;
  }
}

}  // namespace zema::host

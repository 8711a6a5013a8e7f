// The lexer driver and its states. One Scanner instance is the whole working state of one call; the
// scan loop is instantiated per character width and byte order, so the step and the byte order are
// constants on the per-character path.
//
// Shape of the hot loop: the window is checked in one place at the top of the loop, and one cold
// function refills it. A state that eats runs (blanks, names, digits, string, template and
// regular-expression bodies, comments) loops locally while the window lasts and goes back to the switch only at the
// character that ends the run, or at the end of the window. Characters are peeked at Pos and consumed
// by advancing it, so "giving a character back" is simply not advancing.
//
// The states take the window position as an in-out argument, `uint32_t& Pos`, capitalised like the
// field it stands for: it is a local of the loop's turn (see Run), not a member, so that the compiler
// can keep it in a register across the stream's appends.
//
// One-byte input goes through the word scan (word_scan.h) whenever the start state is reached outside
// a template's substitution (whose braces the start state counts); it takes the commonest tokens in
// bulk and hands back the first character that needs a state.
#include "lexer/lexer.h"

#include <bit>
#include <cstring>

#include "lexer/char_class.h"
#include "lexer/lexer_tables.h"
#include "lexer/operator_steps.h"
#include "lexer/window_names.h"
#include "lexer/window_search.h"
#include "lexer/word_scan.h"
#include "stream/token_codes.h"

namespace zema {
namespace {

enum LexState : uint8_t {
  LEX_START = 0,
  LEX_SLASH = 1,
  LEX_LINE_COMMENT = 2,
  LEX_BLOCK_COMMENT = 3,
  LEX_BLOCK_COMMENT_STAR = 4,
  LEX_NAME = 5,
  LEX_ZERO = 6,
  LEX_OCTAL = 7,
  LEX_HEX = 8,
  LEX_INTEGER = 9,
  LEX_FRACTION = 10,
  LEX_EXPONENT_MARK = 11,
  LEX_EXPONENT_DIGITS = 12,
  LEX_STRING = 13,
  LEX_STRING_ESCAPE = 14,
  LEX_STRING_ESCAPE_CR = 15,
  LEX_OPERATOR = 16,
  LEX_REGEX = 17,
  LEX_REGEX_ESCAPE = 18,
  LEX_REGEX_FLAGS = 19,
  LEX_STOPPED = 20,
  LEX_TEMPLATE = 21,         // inside a template's text
  LEX_TEMPLATE_ESCAPE = 22,  // after a backslash in a template
  LEX_TEMPLATE_DOLLAR = 23,  // after a "$" in a template, which may open a substitution
};

// Templates open inside substitutions at most this deep; a backquote met deeper is skipped, as every
// backquote was before templates were lexed, so the brace counts of open substitutions fit in a fixed
// stack of the scan state.
constexpr uint32_t TEMPLATE_NESTING_LIMIT = 16;


enum class RefillResult { Loaded, Ended, Failed };

template <uint32_t kStep, bool kBigEndian>
class Scanner {
 public:
  Scanner(TokenStream* stream, const SystemServices* reader, void* input, bool fromReader, uint32_t byteCount,
          const uint32_t* knownHashes, int32_t knownCount)
      : Writer(stream),
        Reader(reader),
        Input(input),
        FromReader(fromReader),
        Remaining(byteCount),
        Names{knownHashes, knownCount} {}

  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // REQUIRES: the input has been positioned (reader mode) and Remaining adjusted for the width.
  void Run(uint32_t startOffset, bool stopped) {
    WindowOffset = startOffset;
    State = stopped ? LEX_STOPPED : LEX_START;
    LexState finalState = LEX_START;
    if (State != LEX_STOPPED) {
      for (;;) {
        if (WindowPos >= Fill) {
          RefillResult result = Refill();
          if (result == RefillResult::Loaded) continue;  // a window may hold no whole character
          if (result == RefillResult::Ended) finalState = State;
          break;
        }
        // The position is a local for the window's turn, handed to the states by reference, so that the
        // compiler may keep it in a register: as a member it would have to be stored and reloaded
        // around every call that could see the scanner, the stream's appends among them.
        uint32_t pos = WindowPos;
        if (State != LEX_START) Dispatch(CharAt(pos), pos);
        if (State == LEX_START) StartRun(pos);
        WindowPos = pos;
      }
    }
    Flush(finalState);
    Writer.Put(TOKEN_END);
    Writer.Close();
  }

 private:
  uint32_t CharAt(uint32_t pos) const {
    if constexpr (kStep == 1) {
      return InputWindow[pos];
    } else if constexpr (kBigEndian) {
      return (uint32_t{InputWindow[pos]} << 8) | InputWindow[pos + 1];
    } else {
      return InputWindow[pos] | (uint32_t{InputWindow[pos + 1]} << 8);
    }
  }

  static uint8_t ClassOfChar(uint32_t c) {
    if constexpr (kStep == 1) {
      return kCharClass[c];
    } else {
      return ClassOf(c);
    }
  }

  uint32_t Offset(uint32_t at) const { return WindowOffset + at; }  // input offset of window index at

  // Advances Pos over characters whose class has a flag of mask, within the window. True when it
  // stopped at a character that is not in the class; false at the end of the window.
  bool SkipClass(uint8_t mask, uint32_t& Pos) {
    uint32_t pos = Pos;
    const uint32_t fill = Fill;
    while (pos < fill && (ClassOfChar(CharAt(pos)) & mask)) pos += kStep;
    Pos = pos;
    return pos < fill;
  }

  // As SkipClass, over characters without a flag of mask in kStop.
  bool SkipUntilStop(uint8_t mask, uint32_t& Pos) {
    if constexpr (kStep == 1) {
      Pos = FindStop(InputWindow, Pos, Fill, mask);
      return Pos < Fill;
    }
    uint32_t pos = Pos;
    const uint32_t fill = Fill;
    while (pos < fill) {
      uint32_t ch = CharAt(pos);
      if (ch < 256 && (kStop[ch] & mask)) break;
      pos += kStep;
    }
    Pos = pos;
    return pos < fill;
  }

  // A block comment's body from Pos on, within the window: it ends after the first "*/". A "*" that
  // ends the window leaves LEX_BLOCK_COMMENT_STAR, whose "/" may come in the next.
  void BlockComment(uint32_t& Pos) {
    if constexpr (kStep == 1) {
      const uint32_t at = FindCommentClose(InputWindow, Pos, Fill);
      if (at < Fill) {
        Pos = at + 2;
        State = LEX_START;
        return;
      }
      if (InputWindow[Fill - 1] == '*') State = LEX_BLOCK_COMMENT_STAR;
      Pos = Fill;
      return;
    }
    if (SkipUntilStop(STOP_STAR, Pos)) {
      Pos += kStep;
      State = LEX_BLOCK_COMMENT_STAR;
    }
  }

  void EmitCode(TokenCode code) {
    if (code == TOKEN_NONE) return;
    PrevCode = code;
    Writer.Put(code);
  }

  // The literal runs from TokenStart up to, not including, end. It is copied from the window when it
  // began in it, else from the caller's buffer, else read again through the reader.
  void EmitLiteral(TokenCode classCode, uint32_t end) {
    uint32_t length = end - TokenStart;
    PrevCode = classCode;
    if (TokenStart >= WindowOffset) {
      EmitWindowLiteral(classCode, TokenStart - WindowOffset, end - WindowOffset);
      return;
    }
    if (!FromReader) {
      Writer.PutLiteral(classCode, static_cast<const uint8_t*>(Input) + TokenStart, length);
    } else {
      Writer.PutInputLiteral(classCode, Reader, static_cast<FileRecord*>(Input), TokenStart, length);
    }
  }

  // The literal at window indexes from to to. PrevCode is left to the caller.
  void EmitWindowLiteral(TokenCode classCode, uint32_t from, uint32_t to) {
    Writer.PutPaddedLiteral(classCode, InputWindow + from, to - from);
  }

  // A name's code is never 0. length is 0 for a name longer than 12 characters.
  [[gnu::always_inline]] void EmitName(uint32_t length, detail::PackedText text, uint32_t hash) {
    const TokenCode code = Names.Code(length, text, hash);
    PrevCode = code;
    Writer.Put(code);
  }

  // Loads the next window, once per 256 input bytes. Inlined into the driver's loop: as a call,
  // bench/compare-builds --turns 100 gave 0.982 (every file below 1; the build against itself 1.003).
  [[gnu::always_inline]] RefillResult Refill() {
    uint32_t carried = Carry;  // a byte left over from an odd chunk in two-byte reader mode
    uint32_t loaded;
    if (FromReader && Remaining == LEX_UNBOUNDED) {
      int32_t n = Reader->FileRead(Reader, static_cast<FileRecord*>(Input), InputWindow + carried,
                                   WINDOW_SIZE - carried);
      if (n == 0) return RefillResult::Ended;
      if (n < 0 || static_cast<uint32_t>(n) > WINDOW_SIZE - carried) return RefillResult::Failed;
      // Only now: at the end of the input the window still holds the last chunk, from which the flush
      // takes a literal that is still open.
      if (carried) InputWindow[0] = CarryByte;
      loaded = carried + static_cast<uint32_t>(n);
    } else {
      uint32_t k = Remaining < WINDOW_SIZE ? Remaining : WINDOW_SIZE;
      if (k == 0) return RefillResult::Ended;
      Remaining -= k;
      if (FromReader) {
        int32_t n = Reader->FileRead(Reader, static_cast<FileRecord*>(Input), InputWindow, k);
        if (n < 0 || static_cast<uint32_t>(n) != k) return RefillResult::Failed;
      } else {
        CopyIntoWindow(InputWindow, static_cast<const uint8_t*>(Input) + WindowOffset + Fill, k);
      }
      loaded = k;
    }
    WindowOffset += Fill;
    WindowPos = 0;
    Fill = loaded;
    Carry = 0;
    // An operator character behind the filled part ends every name, blank and digit run there, so the
    // runs need no test of the window's end, and marks an operator character that ends the window as
    // joined to the next, which the word scan leaves to the state machine (one-byte characters; the byte
    // is padding or stale data otherwise).
    if constexpr (kStep == 1) InputWindow[Fill] = FILL_MARK;
    if constexpr (kStep == 1) Words.NewWindow();
    if (kStep == 2 && (loaded & 1u)) {
      Fill = loaded - 1;
      // Only unbounded reading can deliver an odd chunk (counted chunks are even or fail). Keeping its
      // last byte for the next window keeps every later offset on the input's own positions, so
      // literals read again through the reader are the right bytes; at the end it is simply not lexed.
      if (FromReader) {
        Carry = 1;
        CarryByte = InputWindow[Fill];
      }
    }
    return RefillResult::Loaded;
  }

  // Tokens from the start state on, as long as the window lasts: most tokens begin and end here, so
  // the state switch is taken only by tokens that need more than one step.
  void StartRun(uint32_t& Pos) {
    while (Pos < Fill) {
      // Not inside a substitution, whose braces the start state must count.
      if (kStep == 1 && Substitutions == 0) {
        Pos = Words.Take(InputWindow, Fill, Pos, {Names, HtmlCommentSeen, Writer, PrevCode});
        if (Pos >= Fill) return;
      }
      uint32_t c = CharAt(Pos);
      if (c == ' ') {  // the commonest character in scripts, before any table
        Pos += kStep;
        continue;
      }
      // Names and punctuators, the commonest tokens, by class test before the action switch.
      const uint8_t cls = ClassOfChar(c);
      if (cls & CC_NAME_START) {
        if (!NameStart(c, Pos)) return;
        continue;
      }
      if ((cls & CC_PUNCTUATOR) && Substitutions == 0) {
        EmitCode(kSingleCode[c]);
        Pos += kStep;
        continue;
      }
      // An operator whose first two characters settle it, in one step of the pair table; the held
      // cases go through the operator state.
      if ((cls & CC_OPERATOR) && Pos + kStep < Fill) {
        const uint32_t next = CharAt(Pos + kStep);
        const uint16_t entry = OperatorPair(c, next);
        if (entry != OP_PAIR_UNDECIDED) {
          EmitCode(static_cast<TokenCode>(entry & ~OP_PAIR_TAKES_NEXT));
          Pos += (entry & OP_PAIR_TAKES_NEXT) ? 2 * kStep : kStep;
          continue;
        }
      }
      Start(c, Pos);
      while (State != LEX_START) {
        if (Pos >= Fill) return;
        Dispatch(CharAt(Pos), Pos);
      }
    }
  }

  [[gnu::always_inline]] void Dispatch(uint32_t c, uint32_t& Pos) {
    switch (State) {
      case LEX_START:
        Start(c, Pos);
        return;
      case LEX_NAME:
        NameContinue(Pos);
        return;
      case LEX_SLASH:
        Slash(c, Pos);
        return;
      case LEX_LINE_COMMENT:
        if (SkipUntilStop(STOP_LINE, Pos)) {
          Pos += kStep;
          State = LEX_START;
        }
        return;
      case LEX_BLOCK_COMMENT:
        BlockComment(Pos);
        return;
      case LEX_BLOCK_COMMENT_STAR:
        Pos += kStep;
        if (c == '/') {
          State = LEX_START;
        } else if (c != '*') {
          State = LEX_BLOCK_COMMENT;
        }
        return;
      case LEX_ZERO:
      case LEX_OCTAL:
      case LEX_HEX:
      case LEX_INTEGER:
      case LEX_FRACTION:
      case LEX_EXPONENT_MARK:
      case LEX_EXPONENT_DIGITS:
        Number(c, Pos);
        return;
      case LEX_STRING:
        if (!SkipUntilStop(QuoteStop, Pos)) return;
        c = CharAt(Pos);
        if (c == Quote) {
          EmitLiteral(TOKEN_STRING, Offset(Pos));
          Pos += kStep;
          State = LEX_START;
        } else if (c == '\\') {
          Pos += kStep;
          State = LEX_STRING_ESCAPE;
        } else {
          EmitLiteral(TOKEN_STRING, Offset(Pos));  // an unterminated string ends before the line break
          State = LEX_START;
        }
        return;
      case LEX_STRING_ESCAPE:
        Pos += kStep;
        State = c == '\r' ? LEX_STRING_ESCAPE_CR : LEX_STRING;
        return;
      case LEX_STRING_ESCAPE_CR:
        if (c == '\n') Pos += kStep;
        State = LEX_STRING;
        return;
      case LEX_OPERATOR:
        Operator(c, Pos);
        return;
      case LEX_REGEX:
        if (!SkipUntilStop(STOP_REGEX, Pos)) return;
        c = CharAt(Pos);
        if (c == '/') {
          Pos += kStep;
          State = LEX_REGEX_FLAGS;
        } else if (c == '\\') {
          Pos += kStep;
          State = LEX_REGEX_ESCAPE;
        } else {
          EmitLiteral(TOKEN_STRING, Offset(Pos));
          State = LEX_START;
        }
        return;
      case LEX_REGEX_ESCAPE:
        Pos += kStep;
        State = LEX_REGEX;
        return;
      case LEX_REGEX_FLAGS:
        if (c == 'g' || c == 'i' || c == 'm') {
          Pos += kStep;
        } else {
          EmitLiteral(TOKEN_STRING, Offset(Pos));
          State = LEX_START;
        }
        return;
      case LEX_TEMPLATE:
        Template(Pos);
        return;
      case LEX_TEMPLATE_ESCAPE:
        Pos += kStep;  // whatever it is: a backquote, a "$", a line break
        State = LEX_TEMPLATE;
        return;
      case LEX_TEMPLATE_DOLLAR:
        if (c == '{') {
          EmitLiteral(TOKEN_STRING, Offset(Pos) - kStep);
          Pos += kStep;
          OpenSubstitution();
        } else {
          State = LEX_TEMPLATE;  // the "$" belongs to the text; c is read again there
        }
        return;
      case LEX_STOPPED:
        return;
    }
  }

  [[gnu::always_inline]] void Start(uint32_t c, uint32_t& Pos) {
    uint8_t action = c < 256 ? kStartAction[c] : uint8_t{START_SKIP};
    switch (action) {
      case START_BLANK:
        // A line break and the indentation after it in one step.
        Pos = ClassRunEnd<CC_BLANK>(Pos + kStep);
        return;
      case START_NAME:
        (void)NameStart(c, Pos);
        return;
      case START_SLASH:
        TokenStart = Offset(Pos);
        Pos += kStep;
        State = LEX_SLASH;
        return;
      case START_QUOTE:
        Pos += kStep;
        TokenStart = Offset(Pos);
        Quote = c;
        QuoteStop = c == '"' ? STOP_DOUBLE_QUOTED : STOP_SINGLE_QUOTED;
        State = LEX_STRING;
        return;
      case START_ZERO:
        TokenStart = Offset(Pos);
        Pos += kStep;
        State = LEX_ZERO;
        return;
      case START_DIGIT:
        TokenStart = Offset(Pos);
        Pos += kStep;
        State = LEX_INTEGER;
        return;
      case START_PUNCTUATOR:
        if (Substitutions != 0 && (c == '{' || c == '}')) {
          SubstitutionBrace(c, Pos);
          return;
        }
        EmitCode(kSingleCode[c]);
        Pos += kStep;
        return;
      case START_BACKQUOTE:
        Pos += kStep;
        if (Substitutions < TEMPLATE_NESTING_LIMIT) {
          TokenStart = Offset(Pos);
          State = LEX_TEMPLATE;
        }
        return;
      case START_OPERATOR:
        HeldOperator = kHeldOfFirst[c];
        Pos += kStep;
        State = LEX_OPERATOR;
        return;
      default:
        Pos += kStep;  // starts no token
        return;
    }
  }

  // Templates. Each chunk of a template's text, between the backquotes, "${" and the "}" that closes a
  // substitution, is a TOKEN_STRING of its raw bytes (escapes kept), an empty chunk included; the
  // delimiters emit nothing. A substitution is lexed from the start state, its "{" and "}" counted in
  // BraceCounts, and the "}" that brings its count below zero resumes the template. Templates nest in
  // substitutions up to TEMPLATE_NESTING_LIMIT.

  // The template's text from Pos on, within the window.
  void Template(uint32_t& Pos) {
    if (!SkipUntilStop(STOP_TEMPLATE, Pos)) return;
    const uint32_t c = CharAt(Pos);
    Pos += kStep;
    if (c == '`') {
      EmitLiteral(TOKEN_STRING, Offset(Pos) - kStep);
      State = LEX_START;
    } else if (c == '\\') {
      State = LEX_TEMPLATE_ESCAPE;
    } else {
      State = LEX_TEMPLATE_DOLLAR;
    }
  }

  // "${" ended a chunk: the substitution's code follows in the start state.
  void OpenSubstitution() {
    BraceCounts[Substitutions++] = 0;
    State = LEX_START;
  }

  // A "{" or "}" in the start state inside a substitution.
  void SubstitutionBrace(uint32_t c, uint32_t& Pos) {
    uint32_t& count = BraceCounts[Substitutions - 1];
    Pos += kStep;
    if (c == '{') {
      ++count;
    } else if (count == 0) {
      --Substitutions;  // the substitution's own "}": no token, and the template goes on
      TokenStart = Offset(Pos);
      State = LEX_TEMPLATE;
      return;
    } else {
      --count;
    }
    EmitCode(kSingleCode[c]);
  }

  // Names: every name character is hashed; the first 12 are kept for the keyword lookup, and a 13th
  // sets NameLength to 0, so a longer name is never looked up. The end of a run is found first, then
  // the run is hashed, so the class test and the hash's dependency chain do not hold each other up.

  // Advances Pos over the name characters from Pos on and hashes them; returns how many there were.
  uint32_t NameRun(uint32_t& Pos) {
    const uint32_t start = Pos;
    const uint32_t pos = ClassRunEnd<CC_NAME_PART>(start);
    uint32_t hash = NameHash;
    uint32_t p = start;
    if constexpr (kStep == 1) {
      // Four characters a step, whose four table lookups do not wait for each other.
      for (; p + 4 <= pos; p += 4) hash = HashStep4(hash, LoadLittle32(InputWindow + p));
    }
    for (; p < pos; p += kStep) hash = HashStep(hash, CharAt(p));
    NameHash = hash;
    Pos = pos;
    return (pos - start) / kStep;
  }

  void EndNameIfInWindow(uint32_t& Pos) {
    if (Pos < Fill) {
      EmitName(NameLength, NameText, NameHash);
      State = LEX_START;
    }
  }

  // The end of the run of characters of class kClass (CC_NAME_PART or CC_BLANK) from window index
  // from on, at most Fill.
  template <uint8_t kClass>
  uint32_t ClassRunEnd(uint32_t from) const {
    if constexpr (kStep == 1) return zema::ClassRunEnd<kClass>(InputWindow, from, Fill);
    uint32_t pos = from;
    const uint32_t fill = Fill;
    while (pos < fill && (ClassOfChar(CharAt(pos)) & kClass)) pos += kStep;
    return pos;
  }

  // A name whose first character c is at Pos; true when it ends inside the window. Only a name that
  // goes on in the next window keeps its hash, length and text in the members for NameContinue: the
  // others stay in registers, so the keyword lookup does not wait for stores and reloads.
  [[gnu::always_inline]] bool NameStart(uint32_t c, uint32_t& Pos) {
    const uint32_t first = Pos;
    uint32_t chars;
    uint32_t hash;
    detail::PackedText text;
    if constexpr (kStep == 1) {
      const uint32_t end = ClassRunEnd<CC_NAME_PART>(first + 1);
      chars = end - first;
      Pos = end;
      NameOfRun(InputWindow, first, end, &hash, &text);
    } else {
      NameHash = HashStep(HASH_INITIAL, c);
      Pos += kStep;
      chars = 1 + NameRun(Pos);
      hash = NameHash;
      NameText = {c, 0};
      if (chars <= KEYWORD_MAX_LENGTH) AppendNameText(first + kStep, chars - 1, 1);
      text = NameText;
    }
    const uint32_t length = chars > KEYWORD_MAX_LENGTH ? 0 : chars;
    if (Pos < Fill) {
      EmitName(length, text, hash);
      return true;
    }
    NameHash = hash;
    NameLength = length;
    NameText = text;
    State = LEX_NAME;
    return false;
  }

  // The rest of a name that began in an earlier window.
  void NameContinue(uint32_t& Pos) {
    const uint32_t start = Pos;
    const uint32_t chars = NameRun(Pos);
    if (NameLength != 0) {
      if (NameLength + chars > KEYWORD_MAX_LENGTH) {
        NameLength = 0;
      } else {
        AppendNameText(start, chars, NameLength);
        NameLength += chars;
      }
    }
    EndNameIfInWindow(Pos);
  }

  // Adds chars characters from window index start to NameText from character at on.
  // REQUIRES: at + chars <= 12.
  void AppendNameText(uint32_t start, uint32_t chars, uint32_t at) {
    for (uint32_t i = 0; i < chars; ++i, ++at) {
      uint64_t c = CharAt(start + i * kStep);  // a name character: ASCII
      if (at < 8) {
        NameText.Low |= c << (8 * at);
      } else {
        NameText.High |= c << (8 * (at - 8));
      }
    }
  }

  void Slash(uint32_t c, uint32_t& Pos) {
    if (c == '/') {
      Pos += kStep;
      State = LEX_LINE_COMMENT;
    } else if (c == '*') {
      Pos += kStep;
      State = LEX_BLOCK_COMMENT;
    } else if (c == '=') {
      EmitCode(TOKEN_OP_DIVIDE_ASSIGN);
      Pos += kStep;
      State = LEX_START;
    } else if (SlashIsDivisionAfter(PrevCode)) {
      EmitCode(TOKEN_OP_DIVIDE);
      State = LEX_START;
    } else {
      State = LEX_REGEX;  // TokenStart stays at the "/"
    }
  }

  void Number(uint32_t c, uint32_t& Pos) {
    bool digit = c >= '0' && c <= '9';
    switch (State) {
      case LEX_ZERO:
        if (c >= '0' && c <= '7') {
          State = LEX_OCTAL;
        } else if (digit) {
          State = LEX_INTEGER;
        } else if (c == 'x' || c == 'X') {
          State = LEX_HEX;
        } else {
          return EndNumber(Pos);
        }
        break;
      case LEX_OCTAL:
        if (!(c >= '0' && c <= '7')) return EndNumber(Pos);
        break;
      case LEX_HEX:
        if (!SkipClass(CC_DIGIT | CC_HEX_LETTER, Pos)) return;
        return EndNumber(Pos);
      case LEX_INTEGER:
      case LEX_FRACTION:  // as the integer part, without a second "."
        if (!SkipClass(CC_DIGIT, Pos)) return;
        c = CharAt(Pos);
        if (c == '.' && State == LEX_INTEGER) {
          State = LEX_FRACTION;
        } else if (c == 'e' || c == 'E') {
          State = LEX_EXPONENT_MARK;
        } else {
          return EndNumber(Pos);
        }
        break;
      case LEX_EXPONENT_MARK:
        if (digit || c == '+' || c == '-') {
          State = LEX_EXPONENT_DIGITS;
        } else {
          return EndNumber(Pos);
        }
        break;
      default:  // LEX_EXPONENT_DIGITS
        if (!SkipClass(CC_DIGIT, Pos)) return;
        return EndNumber(Pos);
    }
    Pos += kStep;
  }

  // The number ends before the character at Pos, which is read again in the start state.
  void EndNumber(uint32_t& Pos) {
    EmitLiteral(TOKEN_NUMBER, Offset(Pos));
    State = LEX_START;
  }

  // Emits each held character as a one-character operator; the current character is given back.
  void EmitSingly() {
    for (char c : HeldText(HeldOperator)) EmitCode(kSingleCode[static_cast<uint8_t>(c)]);
    State = LEX_START;
  }

  // Longest-match assembly, one step of the generated table per character (see operator_steps.h).
  void Operator(uint32_t c, uint32_t& Pos) {
    const OperatorStep step = NextOperatorStep(HtmlCommentSeen, HeldOperator, c);
    switch (step.Kind) {
      case OP_HOLD:
        HeldOperator = step.Held;
        Pos += kStep;
        return;
      case OP_EMIT_TAKEN:
        EmitCode(step.Code);
        Pos += kStep;
        State = LEX_START;
        return;
      case OP_EMIT_GIVEN_BACK:
        EmitCode(step.Code);
        State = LEX_START;
        return;
      case OP_EMIT_SINGLY:
        EmitSingly();
        return;
      case OP_MARKER_OPEN:
        HtmlCommentSeen = true;
        Pos += kStep;
        State = LEX_LINE_COMMENT;
        return;
      default:  // OP_MARKER_CLOSE: "-->" vanishes, and PrevCode keeps its value
        Pos += kStep;
        State = LEX_START;
        return;
    }
  }

  // What a state still holds when the input ends; end is everything read so far.
  void Flush(LexState finalState) {
    uint32_t end = Offset(WindowPos);
    switch (finalState) {
      case LEX_NAME:
        EmitName(NameLength, NameText, NameHash);
        break;
      case LEX_ZERO:
      case LEX_OCTAL:
      case LEX_HEX:
      case LEX_INTEGER:
      case LEX_FRACTION:
      case LEX_EXPONENT_MARK:
      case LEX_EXPONENT_DIGITS:
        EmitLiteral(TOKEN_NUMBER, end);
        break;
      case LEX_STRING:
      case LEX_STRING_ESCAPE:
      case LEX_STRING_ESCAPE_CR:
      case LEX_REGEX:
      case LEX_REGEX_ESCAPE:
      case LEX_REGEX_FLAGS:
      case LEX_TEMPLATE:
      case LEX_TEMPLATE_ESCAPE:
      case LEX_TEMPLATE_DOLLAR:
        EmitLiteral(TOKEN_STRING, end);
        break;
      case LEX_OPERATOR:
        // The held text as one operator, or one character at a time when it is none ("<!", "<!-").
        if (LookupOperatorText(HeldText(HeldOperator)) != TOKEN_NONE) {
          EmitCode(LookupOperatorText(HeldText(HeldOperator)));
        } else {
          EmitSingly();
        }
        break;
      default:
        break;
    }
  }

  // The window, plus zeroed bytes that let a name's text be taken with two 8-byte loads at any index
  // (and hold FILL_MARK behind a full window).
  uint8_t InputWindow[WINDOW_SIZE + 16] = {};
  TokenWriter Writer;
  const SystemServices* const Reader;
  void* const Input;
  const bool FromReader;
  uint32_t WindowOffset = 0;   // input offset of InputWindow[0]
  uint32_t Fill = 0;           // valid bytes in InputWindow
  uint32_t WindowPos = 0;      // index of the next byte to take, between the scan loop's turns
  uint32_t Remaining;          // bytes not yet loaded; LEX_UNBOUNDED in reader mode: read to the end
  uint32_t Carry = 0;          // 1 when CarryByte waits for the next window (two-byte reader mode)
  uint8_t CarryByte = 0;
  LexState State = LEX_START;
  TokenCode PrevCode = TOKEN_NONE;
  uint32_t TokenStart = 0;     // input offset of the open literal's first payload byte
  uint32_t Quote = 0;
  uint8_t QuoteStop = 0;       // the kStop flag of Quote
  uint32_t NameHash = 0;
  detail::PackedText NameText{0, 0};  // first 12 characters of the name, packed
  uint32_t NameLength = 0;            // 0 to 12; 0 once the name is longer than 12
  uint8_t HeldOperator = 0;           // the operator text read so far (operator_steps.h)
  bool HtmlCommentSeen = false;
  uint32_t Substitutions = 0;                         // open template substitutions
  uint32_t BraceCounts[TEMPLATE_NESTING_LIMIT] = {};  // unclosed "{" in each, innermost last
  WordScan Words;  // one-byte characters only
  const NameCoder Names;
};

template <uint32_t kStep, bool kBigEndian>
void Scan(TokenStream* stream, const SystemServices* reader, void* input, bool fromReader, uint32_t startOffset,
          uint32_t byteCount, const uint32_t* knownHashes, int32_t knownCount, bool stopped) {
  Scanner<kStep, kBigEndian> scanner(stream, reader, input, fromReader, byteCount, knownHashes, knownCount);
  scanner.Run(startOffset, stopped);
}

}  // namespace

inline namespace ZEMA_LEXER_PATHS {

void LimitWordScanForm(WordScanForm widest) {
#if ZEMA_LEXER_WIDE
  wordScanLimit.store(widest, std::memory_order_relaxed);
#else
  (void)widest;
#endif
}

TokenStream* ZEMA_CDECL Lexer(const SystemServices* services, const SystemServices* reader, void* input,
                              uint32_t fromReader, uint32_t wide, uint32_t bigEndian, uint32_t startOffset,
                              uint32_t byteCount, const uint32_t* knownHashes, int32_t knownCount) {
  TokenStream* stream = nullptr;
  if (CreateTokenStream(services, &stream) != STREAM_OK) return nullptr;
  const bool reading = fromReader != 0;
  bool stopped = false;
  if (reading) {
    stopped = reader->FileSeek(reader, static_cast<FileRecord*>(input), static_cast<int32_t>(startOffset),
                               SVC_SEEK_START) == SVC_FAILED;
  } else {
    startOffset = 0;
  }
  if (wide && (byteCount & 1u) && !(reading && byteCount == LEX_UNBOUNDED)) --byteCount;
  if (!wide) {
    Scan<1, false>(stream, reader, input, reading, startOffset, byteCount, knownHashes, knownCount, stopped);
  } else if (bigEndian) {
    Scan<2, true>(stream, reader, input, reading, startOffset, byteCount, knownHashes, knownCount, stopped);
  } else {
    Scan<2, false>(stream, reader, input, reading, startOffset, byteCount, knownHashes, knownCount, stopped);
  }
  return stream;
}

}  // namespace ZEMA_LEXER_PATHS
}  // namespace zema

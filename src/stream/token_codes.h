// The token code space: every token the lexer writes is one 16-bit code, and its range says what it is.
// Literals carry a payload; inside the lexer their code is the bare class code (TOKEN_NUMBER or
// TOKEN_STRING), and the stream replaces bits 12 to 0 with the payload record's position.
//
// Thread safety: constants and pure functions only.
#pragma once

#include <cstdint>

namespace zema {

using TokenCode = uint16_t;

inline constexpr TokenCode TOKEN_NONE = 0;  // no code: a failed lookup, or no token yet

inline constexpr TokenCode TOKEN_OPERATOR_FIRST = 0x1000;
inline constexpr TokenCode TOKEN_OPERATOR_LAST = 0x1026;
inline constexpr TokenCode TOKEN_PUNCTUATOR_FIRST = 0x1100;
inline constexpr TokenCode TOKEN_PUNCTUATOR_LAST = 0x1108;
inline constexpr TokenCode TOKEN_END = 0x11FE;
inline constexpr TokenCode TOKEN_NUMBER = 0x4000;        // 0x4000 to 0x5FFF
inline constexpr TokenCode TOKEN_STRING = 0x6000;        // 0x6000 to 0x7FFF, strings and regular expressions
inline constexpr TokenCode TOKEN_KEYWORD = 0x8000;       // 0x8000 to 0x803F
inline constexpr TokenCode TOKEN_KEYWORD_LAST = 0x803F;
inline constexpr TokenCode TOKEN_KNOWN_IDENT = 0x8100;   // 0x8100 to 0xBFFF
inline constexpr TokenCode TOKEN_KNOWN_IDENT_LAST = 0xBFFF;
inline constexpr TokenCode TOKEN_IDENT = 0xC000;         // 0xC000 to 0xFFFF

// A literal's code as stored: its class (TOKEN_NUMBER or TOKEN_STRING) in bits 15 to 13, the position
// of its payload record in bits 12 to 0.
inline constexpr TokenCode TOKEN_CLASS_MASK = 0xE000;
inline constexpr TokenCode TOKEN_POSITION_MASK = 0x1FFF;

// Codes the lexer itself refers to.
inline constexpr TokenCode TOKEN_OP_DIVIDE = 0x1003;         // "/"
inline constexpr TokenCode TOKEN_OP_DIVIDE_ASSIGN = 0x1015;  // "/="
inline constexpr TokenCode TOKEN_PUNCT_CLOSE_PAREN = 0x1105; // ")"

enum class TokenKind : uint8_t { Invalid, Operator, Punctuator, End, Number, String, Keyword, KnownIdent, Ident };

// The kind of a code as stored in a stream (literal codes with their position bits included).
constexpr TokenKind KindOfCode(TokenCode code) {
  if (code >= TOKEN_IDENT) return TokenKind::Ident;
  if (code >= TOKEN_KNOWN_IDENT) return TokenKind::KnownIdent;
  if (code >= TOKEN_KEYWORD) return code <= TOKEN_KEYWORD_LAST ? TokenKind::Keyword : TokenKind::Invalid;
  if (code >= TOKEN_STRING) return TokenKind::String;
  if (code >= TOKEN_NUMBER) return TokenKind::Number;
  if (code == TOKEN_END) return TokenKind::End;
  if (code >= TOKEN_PUNCTUATOR_FIRST && code <= TOKEN_PUNCTUATOR_LAST) return TokenKind::Punctuator;
  if (code >= TOKEN_OPERATOR_FIRST && code <= TOKEN_OPERATOR_LAST) return TokenKind::Operator;
  return TokenKind::Invalid;
}

// True for the codes of both literal classes, whatever their position bits.
constexpr bool HasPayload(TokenCode code) {
  const TokenCode cls = code & TOKEN_CLASS_MASK;
  return cls == TOKEN_NUMBER || cls == TOKEN_STRING;
}

// Lower-case kind names as the tools print them ("known-ident"); "invalid" for codes outside the space.
constexpr const char* KindName(TokenKind kind) {
  switch (kind) {
    case TokenKind::Operator: return "operator";
    case TokenKind::Punctuator: return "punctuator";
    case TokenKind::End: return "end";
    case TokenKind::Number: return "number";
    case TokenKind::String: return "string";
    case TokenKind::Keyword: return "keyword";
    case TokenKind::KnownIdent: return "known-ident";
    case TokenKind::Ident: return "ident";
    case TokenKind::Invalid: break;
  }
  return "invalid";
}

}  // namespace zema

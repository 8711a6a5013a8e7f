// Helpers for the lexer tests: run the Lexer, read its stream back, and write expected token lists in a
// compact form.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "lexer/lexer.h"

namespace zema::test {

struct Token {
  uint16_t Code;        // literals: the bare class code (stored position bits removed)
  std::string Payload;  // literals only
  bool operator==(const Token&) const = default;
};
void PrintTo(const Token& token, std::ostream* os);

// Reads every token of the stream back; the stream is left as it is.
std::vector<Token> ReadTokens(TokenStream* stream);
// As ReadTokens, keeping the codes exactly as stored.
std::vector<uint16_t> ReadStoredCodes(TokenStream* stream);

struct LexOptions {
  LexerEntry Entry = nullptr;  // null: the build's own Lexer
  bool Wide = false;
  bool BigEndian = false;
  const uint32_t* Known = nullptr;
  int32_t KnownCount = 0;
};

// Lexes bytes in memory mode with the platform services; destroys the stream.
std::vector<Token> LexMemory(std::string_view bytes, const LexOptions& options = {});
// Writes bytes to a temporary file and lexes it in reader mode through reader (the platform table when
// null), from startOffset with byteCount.
std::vector<Token> LexReader(std::string_view bytes, uint32_t startOffset, uint32_t byteCount,
                             const SystemServices* reader = nullptr, const LexOptions& options = {});

// The benchmark corpus (bench/setup-corpus.sh) and the system's packaged JavaScript, whichever is
// present; empty when none is.
std::vector<std::string> RealScripts();

// Two bytes per character in the given byte order.
std::string Widen(std::string_view narrow, bool bigEndian);
// Widens the payloads of a one-byte token list, as the same script in two-byte form gives them.
std::vector<Token> WidenPayloads(std::vector<Token> tokens, bool bigEndian);

// Expected tokens, one item each: a keyword, operator or punctuator as its text; "id:x" an identifier
// (its hash code with no known list), "known:x" a known identifier, "num:1.5" and "str:abc" literals
// with their payload. TOKEN_END is appended.
std::vector<Token> Expect(const std::vector<std::string_view>& items);

// A real temporary file, removed on destruction.
class TempFile {
 public:
  explicit TempFile(std::string_view contents);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::wstring& WideName() const { return Wide; }

 private:
  std::string Path;
  std::wstring Wide;
};

}  // namespace zema::test

// The lexer on any bytes, in the mode the input's first bytes choose: one or two bytes a character (either
// byte order), memory or reader mode (start offset, a count or unbounded, reads cut short or not), with or
// without known names. Whatever the bytes, the stream holds exactly one end token, last; every code is in
// the code space; the payloads are slices of the lexed bytes, in order and apart. Reader mode gives the
// codes and payloads memory mode gives for the same bytes, one-byte text gives the codes its two-byte
// form gives, with each payload widened, and the scalar build of the window searches gives the very
// same tokens as this build's own in every mode, as does each narrower form of the word scan.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "lexer/lexer.h"
#include "lexer/lexer_tables.h"
#include "memory_reader.h"
#include "stream/token_codes.h"

namespace zema::fuzz {
namespace {

struct Token {
  uint16_t Code;  // literals: the class bits only
  std::string Payload;
  bool operator==(const Token&) const = default;
};

std::vector<Token> TakeTokens(TokenStream* stream) {
  FUZZ_CHECK(stream != nullptr, "the lexer gave no stream with the platform's services");
  std::vector<Token> tokens;
  const uint32_t count = GetTokenCount(stream);
  tokens.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t code = 0;
    FUZZ_CHECK(GetTokenCode(stream, i, &code) == STREAM_OK, "token %u of %u", i, count);
    FUZZ_CHECK(KindOfCode(code) != TokenKind::Invalid, "token %u: code 0x%04X outside the code space", i, code);
    Token token{code, {}};
    if (HasPayload(code)) {
      uint32_t length = 0, offset = 0;
      FUZZ_CHECK(GetPayload(stream, i, &length, &offset) == STREAM_OK, "token %u", i);
      token.Payload.resize(length);
      FUZZ_CHECK(ReadPayload(stream, offset, token.Payload.data(), length) == STREAM_OK, "token %u", i);
      token.Code &= TOKEN_CLASS_MASK;
    }
    tokens.push_back(std::move(token));
  }
  (void)DestroyTokenStream(stream);
  FUZZ_CHECK(!tokens.empty() && tokens.back().Code == TOKEN_END, "the stream does not end with the end token");
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    FUZZ_CHECK(tokens[i].Code != TOKEN_END, "an end token at %zu of %zu", i, tokens.size());
  }
  return tokens;
}

// Every payload is found in text at or after the end of the one before it.
void CheckPayloadsAreSlices(const std::vector<Token>& tokens, const std::string& text) {
  size_t from = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (!HasPayload(tokens[i].Code)) continue;
    const size_t at = text.find(tokens[i].Payload, from);
    FUZZ_CHECK(at != std::string::npos, "token %zu: a payload of %zu bytes that is no slice of the input after %zu",
               i, tokens[i].Payload.size(), from);
    from = at + tokens[i].Payload.size();
  }
}

std::vector<Token> LexMemory(const std::string& text, bool wide, bool bigEndian, const std::vector<uint32_t>& known,
                             LexerEntry lexer = &Lexer) {
  return TakeTokens(lexer(GetSystemServices(), nullptr, const_cast<char*>(text.data()), 0, wide, bigEndian, 0,
                          static_cast<uint32_t>(text.size()), known.data(), static_cast<int32_t>(known.size())));
}

std::string Widen(const std::string& text, bool bigEndian) {
  std::string wide;
  wide.reserve(text.size() * 2);
  for (char c : text) {
    wide.push_back(bigEndian ? '\0' : c);
    wide.push_back(bigEndian ? c : '\0');
  }
  return wide;
}

// A few names a host would list, sorted for the lexer's search.
std::vector<uint32_t> KnownNames() {
  std::vector<uint32_t> known;
  for (const char* name : {"eval", "unescape", "document", "window", "write", "fromCharCode", "x", "ActiveXObject"}) {
    known.push_back(IdentifierHash(name));
  }
  std::sort(known.begin(), known.end());
  return known;
}

}  // namespace
}  // namespace zema::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zema;
  using namespace zema::fuzz;
  Settings settings(data, size);
  const uint8_t mode = settings.Byte();
  const bool wide = mode & 1;
  const bool bigEndian = mode & 2;
  const bool reader = mode & 4;
  const bool unbounded = mode & 8;
  const bool withKnown = mode & 16;
  const uint32_t maxRead = (mode >> 5) == 0 ? 0 : 1u << (mode >> 5);  // 2 to 128 bytes a read
  const uint16_t startChoice = settings.Word();
  const uint16_t countChoice = settings.Word();
  const std::string input(reinterpret_cast<const char*>(settings.Rest()), settings.RestSize());
  if (input.size() > 1 << 20) return 0;
  static const std::vector<uint32_t> known = KnownNames();
  const std::vector<uint32_t> none;
  const std::vector<uint32_t>& names = withKnown ? known : none;

  // The bytes the lexer is to see: from the start offset, count of them or all.
  const auto length = static_cast<uint32_t>(input.size());
  const uint32_t start = reader ? startChoice % (length + 1) : 0;
  uint32_t count = length - start;
  if (!(reader && unbounded)) count -= countChoice % (count + 1);
  std::string lexed = input.substr(start, count);
  if (wide && (lexed.size() & 1) && !(reader && unbounded)) lexed.pop_back();

  auto lex = [&](LexerEntry lexer) {
    if (!reader) return LexMemory(lexed, wide, bigEndian, names, lexer);
    MemoryReader source(reinterpret_cast<const uint8_t*>(input.data()), length, maxRead);
    return TakeTokens(lexer(GetSystemServices(), source.Services(), source.Input(), 1, wide, bigEndian, start,
                            unbounded ? LEX_UNBOUNDED : count, names.data(), static_cast<int32_t>(names.size())));
  };
  const std::vector<Token> tokens = lex(&Lexer);
  CheckPayloadsAreSlices(tokens, lexed);
  FUZZ_CHECK(lex(&scalar_paths::Lexer) == tokens, "the scalar window searches give other tokens");
  if (!wide) {
    for (WordScanForm form : {WORD_SCAN_BASELINE, WORD_SCAN_AVX2}) {
      LimitWordScanForm(form);
      const bool same = lex(&Lexer) == tokens;
      LimitWordScanForm(WORD_SCAN_AVX512);
      FUZZ_CHECK(same, "word scan form %d gives other tokens than the widest", form);
    }
  }

  if (reader && (maxRead == 0 || unbounded)) {
    // Short reads are the reader's right in unbounded mode; a counted read wants every byte it asks for.
    std::string same = lexed;
    if (wide && (same.size() & 1)) same.pop_back();  // memory mode has no use for a last odd byte
    FUZZ_CHECK(LexMemory(same, wide, bigEndian, names) == tokens, "reader mode differs from memory mode");
  }
  if (!wide && !reader) {
    std::vector<Token> widened = LexMemory(Widen(lexed, bigEndian), true, bigEndian, names);
    FUZZ_CHECK(widened.size() == tokens.size(), "%zu tokens one-byte, %zu two-byte", tokens.size(), widened.size());
    for (size_t i = 0; i < tokens.size(); ++i) {
      FUZZ_CHECK(widened[i].Code == tokens[i].Code, "token %zu: 0x%04X one-byte, 0x%04X two-byte", i,
                 tokens[i].Code, widened[i].Code);
      FUZZ_CHECK(widened[i].Payload == Widen(tokens[i].Payload, bigEndian), "token %zu: payloads differ", i);
    }
  }
  return 0;
}

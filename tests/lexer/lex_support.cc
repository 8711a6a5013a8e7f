/*
 * Runs the lexer over memory or a temporary file and turns the resulting stream into plain Token
 * lists that tests can compare. LexMemory and LexReader both pass their stream to TakeTokens,
 * which reads it with ReadTokens and destroys it, so their callers get tokens and no stream to
 * free. Expect builds the other side of the comparison from short strings, and WidenPayloads
 * adapts it to two-byte input. GoogleTest finds PrintTo through Token's namespace and calls it
 * when a comparison fails.
 */
#include "lex_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iterator>

#include "lexer/lexer_tables.h"
#include "stream/token_codes.h"

namespace zema::test {

void PrintTo(const Token& token, std::ostream* os) {
  *os << "0x" << std::hex << std::setw(4) << std::setfill('0') << token.Code << std::dec;
  std::string_view text = KeywordText(token.Code);
  if (text.empty()) text = OperatorText(token.Code);
  if (!text.empty()) *os << " '" << text << "'";
  if (HasPayload(token.Code)) {
    *os << " \"";
    // The unsigned type keeps bytes from 0x80 up positive, so 0xE9 prints as \xe9 and not as a
    // sign-extended number. The width is set again for each byte because a stream forgets it after
    // one output.
    for (unsigned char c : token.Payload) {
      if (c >= 0x20 && c < 0x7F) {
        *os << c;
      } else {
        *os << "\\x" << std::hex << std::setw(2) << std::setfill('0') << int{c} << std::dec;
      }
    }
    *os << "\"";
  }
}

std::vector<uint16_t> ReadStoredCodes(TokenStream* stream) {
  std::vector<uint16_t> codes;
  uint32_t count = GetTokenCount(stream);
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t code = 0;
    // EXPECT, since ASSERT cannot be used in a function that returns a value. After a failure a 0
    // is stored, which keeps the later tokens at their own indexes.
    EXPECT_EQ(GetTokenCode(stream, i, &code), STREAM_OK) << "token " << i;
    codes.push_back(code);
  }
  return codes;
}

std::vector<Token> ReadTokens(TokenStream* stream) {
  std::vector<Token> tokens;
  std::vector<uint16_t> codes = ReadStoredCodes(stream);
  for (uint32_t i = 0; i < codes.size(); ++i) {
    Token token{codes[i], {}};
    // HasPayload is asked about the code as stored; the mask is applied afterwards to the copy in
    // token.
    if (HasPayload(codes[i])) {
      token.Code = static_cast<uint16_t>(codes[i] & TOKEN_CLASS_MASK);
      uint32_t length = 0, offset = 0;
      EXPECT_EQ(GetPayload(stream, i, &length, &offset), STREAM_OK) << "token " << i;
      token.Payload.resize(length);
      if (length > 0) {
        EXPECT_EQ(ReadPayload(stream, offset, token.Payload.data(), length), STREAM_OK);
      }
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

namespace {

// Takes ownership: the stream must not be used after this call. A null stream gives an empty list,
// which lacks even TOKEN_END and so cannot equal a list from Expect.
std::vector<Token> TakeTokens(TokenStream* stream) {
  EXPECT_NE(stream, nullptr);
  if (stream == nullptr) return {};
  std::vector<Token> tokens = ReadTokens(stream);
  EXPECT_EQ(DestroyTokenStream(stream), STREAM_OK);
  return tokens;
}

}  // namespace

std::vector<Token> LexMemory(std::string_view bytes, const LexOptions& options) {
  // A heap copy of exactly the input, so that a read past byteCount shows under AddressSanitizer.
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  const LexerEntry lexer = options.Entry != nullptr ? options.Entry : &Lexer;
  // The 0 after the data selects memory mode and the 0 before the size is the start offset;
  // LexReader passes 1 and its startOffset in these places.
  TokenStream* stream = lexer(GetSystemServices(), nullptr, copy.data(), 0, options.Wide, options.BigEndian, 0,
                              static_cast<uint32_t>(copy.size()), options.Known, options.KnownCount);
  return TakeTokens(stream);
}

std::vector<Token> LexReader(std::string_view bytes, uint32_t startOffset, uint32_t byteCount,
                             const SystemServices* reader, const LexOptions& options) {
  TempFile file(bytes);
  const SystemServices* services = GetSystemServices();
  if (reader == nullptr) reader = services;
  // The file is opened and closed through the platform's table even when the test supplies a
  // reader, which is handed only to the lexer.
  FileRecord* input = services->FileOpen(services, file.WideName().c_str(), SVC_OPEN_READ);
  EXPECT_NE(input, nullptr);
  if (input == nullptr) return {};
  const LexerEntry lexer = options.Entry != nullptr ? options.Entry : &Lexer;
  TokenStream* stream = lexer(services, reader, input, 1, options.Wide, options.BigEndian, startOffset,
                              byteCount, options.Known, options.KnownCount);
  std::vector<Token> tokens = TakeTokens(stream);
  EXPECT_EQ(services->FileClose(services, input), 0);
  return tokens;
}

std::vector<std::string> RealScripts() {
  std::vector<std::string> paths;
  // The libraries' plain builds and their minified ones, whose short names and operators put tokens
  // at every place of the word scan's words.
  for (const char* listed : {"/bench/corpus/files.txt", "/bench/corpus/min-files.txt"}) {
    // A list that cannot be opened yields no lines, so a missing corpus adds nothing and is not an
    // error.
    std::ifstream list(std::string(ZEMA_SOURCE_DIR) + listed);
    for (std::string line; std::getline(list, line);) {
      if (!line.empty()) paths.push_back(line);
    }
  }
  paths.emplace_back("/usr/share/javascript/jquery/jquery.js");  // Debian's libjs-jquery, when installed
  paths.emplace_back("/usr/share/javascript/underscore/underscore.js");
  std::vector<std::string> scripts;
  for (const std::string& path : paths) {
    std::ifstream file(path, std::ios::binary);
    if (file) scripts.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  return scripts;
}

// Each byte is extended with a zero byte: `A` becomes 00 41 in big-endian order and 41 00 in
// little-endian.
std::string Widen(std::string_view narrow, bool bigEndian) {
  std::string wide;
  for (char c : narrow) {
    if (bigEndian) wide.push_back('\0');
    wide.push_back(c);
    if (!bigEndian) wide.push_back('\0');
  }
  return wide;
}

std::vector<Token> WidenPayloads(std::vector<Token> tokens, bool bigEndian) {
  for (Token& token : tokens) token.Payload = Widen(token.Payload, bigEndian);
  return tokens;
}

std::vector<Token> Expect(const std::vector<std::string_view>& items) {
  std::vector<Token> tokens;
  auto hasPrefix = [](std::string_view item, std::string_view prefix) {
    // substr cuts to what is there, so an item shorter than the prefix simply compares unequal.
    return item.substr(0, prefix.size()) == prefix;
  };
  for (std::string_view item : items) {
    if (hasPrefix(item, "id:")) {
      tokens.push_back({IdentifierCode(IdentifierHash(item.substr(3)), false), {}});
    } else if (hasPrefix(item, "known:")) {
      tokens.push_back({IdentifierCode(IdentifierHash(item.substr(6)), true), {}});
    } else if (hasPrefix(item, "num:")) {
      tokens.push_back({TOKEN_NUMBER, std::string(item.substr(4))});
    } else if (hasPrefix(item, "str:")) {
      tokens.push_back({TOKEN_STRING, std::string(item.substr(4))});
    } else {
      uint16_t chars[KEYWORD_MAX_LENGTH] = {};
      // The bound keeps a long item from overrunning chars, while its full length still goes to
      // LookupKeyword.
      for (size_t i = 0; i < item.size() && i < KEYWORD_MAX_LENGTH; ++i) chars[i] = static_cast<uint8_t>(item[i]);
      TokenCode code = LookupKeyword(static_cast<uint32_t>(item.size()), chars);
      if (code == TOKEN_NONE) code = LookupOperatorText(item);
      // A bad item is reported here but still adds a token, so the items after it keep their
      // positions.
      EXPECT_NE(code, TOKEN_NONE) << "bad expected item " << item;
      tokens.push_back({code, {}});
    }
  }
  tokens.push_back({TOKEN_END, {}});
  return tokens;
}

TempFile::TempFile(std::string_view contents) {
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  Path = std::string(dir && *dir ? dir : "/tmp") + "/zema-lex-test-XXXXXX";
  // mkstemp writes the real name over the X characters in Path, so Wide can be filled only after
  // it.
  int fd = mkstemp(Path.data());
  if (fd < 0) {
    ADD_FAILURE() << "mkstemp failed for " << Path;
    return;
  }
  size_t done = 0;
  while (done < contents.size()) {
    // write may take fewer bytes than asked for, so the loop goes on from where it stopped.
    ssize_t n = write(fd, contents.data() + done, contents.size() - done);
    if (n <= 0) {
      ADD_FAILURE() << "write failed for " << Path;
      break;
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
  Wide.assign(Path.begin(), Path.end());
}

TempFile::~TempFile() { std::remove(Path.c_str()); }

}  // namespace zema::test

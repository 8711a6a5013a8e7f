// zema-lex: runs the lexer on one input and prints its token stream. Memory mode reads the whole input
// first; reader mode opens FILE with the services table's FileOpen and lets the lexer read it through
// FileSeek and FileRead. Every error is one line on standard error and exit status 2, with nothing on
// standard output.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <exception>
#include <filesystem>
#include <system_error>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <zema/version.h>

#include "runtime/parse_number.h"
#include "lexer/lexer.h"
#include "lexer/lexer_tables.h"
#include "stream/token_codes.h"
#include "options.h"
#include "spill_folder.h"
#include "text/utf_text.h"

namespace zema::lextool {
namespace {

constexpr int EXIT_ERROR = 2;

int Fail(const std::string& cause) {
  std::cerr << "zema-lex: " << cause << "\n";
  return EXIT_ERROR;
}

// A UTF-8 path as the wide name FileOpen takes; false for bytes that are not UTF-8 and for a zero byte,
// which would end the name early.
bool WidenPath(const std::string& path, std::wstring* wide) {
  wide->clear();
  for (size_t i = 0; i < path.size();) {
    char32_t c;
    const size_t length = text::DecodeUtf8(path.data() + i, path.size() - i, &c);
    if (length == 0 || c == 0) return false;
    wchar_t units[2];
    wide->append(units, text::EncodeWide(c, units));
    i += length;
  }
  return true;
}

bool ReadWholeInput(const std::string& name, std::vector<uint8_t>* bytes, std::string* error) {
  const bool standardInput = name == "-";
  std::FILE* file = standardInput ? stdin : std::fopen(name.c_str(), "rb");
  if (file == nullptr) {
    *error = "cannot open " + name;
    return false;
  }
  uint8_t chunk[65536];
  size_t n;
  // Reading stops once the input is too large to lex: the caller refuses it without holding 4 GiB.
  while (bytes->size() < LEX_UNBOUNDED && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes->insert(bytes->end(), chunk, chunk + n);
  }
  const bool failed = std::ferror(file) != 0;
  if (!standardInput) std::fclose(file);
  if (failed) {
    *error = "cannot read " + (standardInput ? std::string("standard input") : name);
    return false;
  }
  return true;
}

// One hash a line, decimal or 0x-hex; blank lines are skipped. Sorted for the lexer's search.
bool ReadKnownHashes(const std::string& name, std::vector<uint32_t>* hashes, std::string* error) {
  std::ifstream file(name);
  if (!file) {
    *error = "cannot open known-hash file " + name;
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    size_t last = line.find_last_not_of(" \t\r");
    uint64_t hash;
    if (!host::ParseNumber(std::string_view(line).substr(first, last - first + 1), UINT32_MAX, hash)) {
      *error = name + ":" + std::to_string(number) + ": not a 32-bit hash: " + line;
      return false;
    }
    hashes->push_back(static_cast<uint32_t>(hash));
  }
  if (file.bad()) {
    *error = "cannot read known-hash file " + name;
    return false;
  }
  std::sort(hashes->begin(), hashes->end());
  if (hashes->size() > 0x7FFFFFFFu) {
    *error = "too many known hashes in " + name;
    return false;
  }
  return true;
}

// The input as the lexer sees it, opened and checked before anything is printed.
class Input {
 public:
  Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input() {
    if (File != nullptr) (void)Services->FileClose(Services, File);
  }

  bool Open(const Options& options, std::string* error) {
    uint64_t size;
    if (options.Reader) {
      std::wstring wide;
      if (!WidenPath(options.Input, &wide)) {
        *error = "file name is not UTF-8: " + options.Input;
        return false;
      }
      File = Services->FileOpen(Services, wide.c_str(), SVC_OPEN_READ);
      if (File == nullptr) {
        *error = "cannot open " + options.Input;
        return false;
      }
      // A length of 2 GiB or more is negative as a position, and the table has none for 4 GiB or more:
      // such files are refused, never wrapped.
      int32_t length = Services->FileGetLength(Services, File);
      if (length < 0) {
        *error = "cannot get the length of " + options.Input + " (or it is 2 GiB or more)";
        return false;
      }
      size = static_cast<uint32_t>(length);
    } else {
      std::error_code unknown;
      if (options.Input != "-" && std::filesystem::file_size(options.Input, unknown) >= LEX_UNBOUNDED && !unknown) {
        *error = options.Input + " is too large to lex in memory (4 GiB or more)";
        return false;
      }
      if (!ReadWholeInput(options.Input, &Bytes, error)) return false;
      size = Bytes.size();
      if (size >= LEX_UNBOUNDED) {
        *error = options.Input + " is too large to lex in memory (4 GiB or more)";
        return false;
      }
    }
    if (options.StartOffset > size) {
      *error = "start offset " + std::to_string(options.StartOffset) + " is beyond the input (" +
               std::to_string(size) + " bytes)";
      return false;
    }
    const uint64_t available = size - options.StartOffset;
    if (!options.Count) {
      if (available >= LEX_UNBOUNDED) {
        *error = "the input is too large for a counted scan; use --count unbounded";
        return false;
      }
      ByteCount = static_cast<uint32_t>(available);
    } else if (*options.Count == LEX_UNBOUNDED) {
      ByteCount = LEX_UNBOUNDED;
    } else if (*options.Count > available) {
      *error = "count " + std::to_string(*options.Count) + " is beyond the input (" + std::to_string(available) +
               " bytes from the start offset)";
      return false;
    } else {
      ByteCount = *options.Count;
    }
    ByteSize = options.Count && *options.Count == LEX_UNBOUNDED ? available : ByteCount;
    return true;
  }

  TokenStream* Lex(const Options& options, const std::vector<uint32_t>& known) {
    void* input = File != nullptr ? static_cast<void*>(File) : static_cast<void*>(Bytes.data());
    return Lexer(Services, Services, input, options.Reader, options.Wide, options.BigEndian, options.StartOffset,
                 ByteCount, known.data(), static_cast<int32_t>(known.size()));
  }

  uint64_t LexedBytes() const { return ByteSize; }

 private:
  const SystemServices* Services = GetSystemServices();
  FileRecord* File = nullptr;
  std::vector<uint8_t> Bytes;
  uint32_t ByteCount = 0;
  uint64_t ByteSize = 0;  // bytes one call lexes, for the summary
};

void AppendHex(std::string* out, const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  for (uint8_t b : bytes) {
    out->push_back(kDigits[b >> 4]);
    out->push_back(kDigits[b & 15]);
  }
}

// Printable ASCII as it is, the quote and the backslash escaped, every other byte as \xNN.
void AppendEscaped(std::string* out, const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  out->push_back('"');
  for (uint8_t b : bytes) {
    if (b == '"' || b == '\\') {
      out->push_back('\\');
      out->push_back(static_cast<char>(b));
    } else if (b >= 0x20 && b < 0x7F) {
      out->push_back(static_cast<char>(b));
    } else {
      out->append("\\x");
      out->push_back(kDigits[b >> 4]);
      out->push_back(kDigits[b & 15]);
    }
  }
  out->push_back('"');
}

// Prints every token of the stream; false when the stream cannot be read back.
bool PrintTokens(TokenStream* stream, bool json, std::string* error) {
  std::string out;
  std::vector<uint8_t> payload;
  const uint32_t count = GetTokenCount(stream);
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t code = 0;
    if (GetTokenCode(stream, i, &code) != STREAM_OK) {
      *error = "cannot read token " + std::to_string(i) + " back from the stream";
      return false;
    }
    const TokenKind kind = KindOfCode(code);
    payload.clear();
    if (HasPayload(code)) {
      uint32_t length = 0, offset = 0;
      if (GetPayload(stream, i, &length, &offset) != STREAM_OK) {
        *error = "cannot read the payload of token " + std::to_string(i) + " back from the stream";
        return false;
      }
      payload.resize(length);
      if (length != 0 && ReadPayload(stream, offset, payload.data(), length) != STREAM_OK) {
        *error = "cannot read the payload of token " + std::to_string(i) + " back from the stream";
        return false;
      }
    }
    if (json) {
      out += "{\"i\":" + std::to_string(i) + ",\"code\":" + std::to_string(code) + ",\"kind\":\"" + KindName(kind) +
             "\"";
      if (HasPayload(code)) {
        out += ",\"payload\":\"";
        AppendHex(&out, payload);
        out += "\"";
      }
      out += "}\n";
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%04X", code);
      out += hex;
      out += ' ';
      out += KindName(kind);
      std::string_view text = KeywordText(code);
      if (text.empty()) text = OperatorText(code);
      if (!text.empty()) {
        out += ' ';
        out += text;
      } else if (HasPayload(code)) {
        out += ' ';
        AppendEscaped(&out, payload);
      }
      out += '\n';
    }
  }
  // Printed only once the whole stream has been read back, so a failure leaves standard output empty.
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0;
}

int Run(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) return Fail(error);
  if (options.Help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (options.Version) {
    std::printf("zema-lex %s\n", ZEMA_VERSION_STRING);
    return 0;
  }
  if (options.HashName) {
    std::printf("0x%08X\n", IdentifierHash(*options.HashName));
    return 0;
  }
  std::vector<uint32_t> known;
  if (!options.KnownFile.empty() && !ReadKnownHashes(options.KnownFile, &known, &error)) return Fail(error);
  SpillFolder spills;
  if (!spills.Open(&error)) return Fail(error);
  Input input;
  if (!input.Open(options, &error)) return Fail(error);

  // Each timed call includes creating and destroying its stream; the last stream is kept for printing,
  // and its destruction is timed on its own and added.
  const uint32_t runs = options.Repeat == 0 ? 1 : options.Repeat;
  TokenStream* stream = nullptr;
  uint32_t tokens = 0;
  auto started = std::chrono::steady_clock::now();
  for (uint32_t run = 0; run < runs; ++run) {
    stream = input.Lex(options, known);
    if (stream == nullptr) return Fail("cannot create the token stream");
    tokens = GetTokenCount(stream);
    if (run + 1 < runs) (void)DestroyTokenStream(stream);
  }
  auto elapsed = std::chrono::steady_clock::now() - started;
  bool printed = options.Quiet || PrintTokens(stream, options.Json, &error);
  started = std::chrono::steady_clock::now();
  (void)DestroyTokenStream(stream);
  elapsed += std::chrono::steady_clock::now() - started;
  if (!printed) return Fail(error);
  if (options.Repeat != 0) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const double bytes = static_cast<double>(input.LexedBytes());
    std::fprintf(stderr, "bytes=%llu tokens=%u repeat=%u seconds=%.6f MBps=%.2f\n",
                 static_cast<unsigned long long>(input.LexedBytes()), tokens, options.Repeat, seconds,
                 seconds > 0 ? bytes * options.Repeat / seconds / 1e6 : 0.0);
  }
  return 0;
}

}  // namespace
}  // namespace zema::lextool

int main(int argc, char** argv) {
  try {
    return zema::lextool::Run(argc, argv);
  } catch (const std::bad_alloc&) {
    return zema::lextool::Fail("out of memory");
  } catch (const std::exception& e) {
    return zema::lextool::Fail(e.what());
  }
}

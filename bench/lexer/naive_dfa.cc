// The yardstick for the lexer's speed: a naive table-driven automaton over JavaScript's lexical shapes
// (names, numbers, strings, templates, comments, the rest one class), one table step per byte and no
// tokens written. It takes zema-lex's timing arguments and prints its line, so that bench/compare-builds
// can run the two side by side: zema-lex should be no slower, although it writes every token.
//   zema_naive_dfa --repeat N [--quiet] FILE
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

enum State : uint16_t {
  kCode, kName, kNumber, kOperator, kSlash, kLineComment, kBlockComment, kBlockStar,
  kDouble, kDoubleEscape, kSingle, kSingleEscape, kTemplate, kTemplateEscape, kStates
};

// Entries hold the next state times 256, so that a step is one load from the table's base plus the
// state plus the byte.
using Table = std::array<uint16_t, kStates * 256>;

Table MakeTable() {
  Table t{};
  auto set = [&t](State from, int byte, State to) { t[from * 256 + byte] = static_cast<uint16_t>(to * 256); };
  auto isName = [](int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80; };
  auto isDigit = [](int c) { return c >= '0' && c <= '9'; };
  auto isSpace = [](int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  // From code and from the end of a token: what the byte starts.
  for (State s : {kCode, kName, kNumber, kOperator}) {
    for (int c = 0; c < 256; ++c) {
      State to = isSpace(c) ? kCode : isName(c) ? kName : isDigit(c) ? kNumber : kOperator;
      if (c == '"') to = kDouble;
      else if (c == '\'') to = kSingle;
      else if (c == '`') to = kTemplate;
      else if (c == '/') to = kSlash;
      set(s, c, to);
    }
  }
  for (int c = 0; c < 256; ++c) {
    if (isName(c) || isDigit(c)) set(kName, c, kName);
    if (isDigit(c) || isName(c) || c == '.') set(kNumber, c, kNumber);
    set(kSlash, c, t[kCode * 256 + c] == kSlash * 256 ? kOperator : static_cast<State>(t[kCode * 256 + c] / 256));
    set(kLineComment, c, c == '\n' ? kCode : kLineComment);
    set(kBlockComment, c, c == '*' ? kBlockStar : kBlockComment);
    set(kBlockStar, c, c == '/' ? kCode : c == '*' ? kBlockStar : kBlockComment);
    set(kDouble, c, c == '"' ? kCode : c == '\\' ? kDoubleEscape : kDouble);
    set(kDoubleEscape, c, kDouble);
    set(kSingle, c, c == '\'' ? kCode : c == '\\' ? kSingleEscape : kSingle);
    set(kSingleEscape, c, kSingle);
    set(kTemplate, c, c == '`' ? kCode : c == '\\' ? kTemplateEscape : kTemplate);
    set(kTemplateEscape, c, kTemplate);
  }
  set(kSlash, '/', kLineComment);
  set(kSlash, '*', kBlockComment);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned repeat = 1;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) repeat = static_cast<unsigned>(std::stoul(argv[++i]));
    else if (std::strcmp(argv[i], "--quiet") == 0) continue;
    else path = argv[i];
  }
  if (!path || repeat == 0) {
    std::fprintf(stderr, "usage: zema_naive_dfa --repeat N [--quiet] FILE\n");
    return 2;
  }
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) {
    std::fprintf(stderr, "zema_naive_dfa: cannot read %s\n", path);
    return 2;
  }
  static const Table table = MakeTable();
  unsigned states = 0;  // the final states, summed, so that no run is optimised away
  const auto started = std::chrono::steady_clock::now();
  for (unsigned run = 0; run < repeat; ++run) {
    uint32_t s = kCode * 256;
    for (const uint8_t byte : bytes) s = table[s + byte];
    states += s;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%u\n", states);
  std::fprintf(stderr, "bytes=%zu repeat=%u seconds=%.6f MBps=%.2f\n", bytes.size(), repeat, seconds,
               seconds > 0 ? static_cast<double>(bytes.size()) * repeat / seconds / 1e6 : 0.0);
  return 0;
}

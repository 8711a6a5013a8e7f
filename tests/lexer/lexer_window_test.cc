// The input window: tokens straddling the 256-byte boundary, literals that began in an earlier window
// (taken from the caller's buffer in memory mode, read again in reader mode), chunked reading, and the
// width and count rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lex_support.h"
#include "lexer/lexer.h"
#include "stream/token_codes.h"

namespace zema::test {
namespace {

// A reader that passes every call to the platform table and records each read with the input position
// it started at, so a test can see where the lexer and the stream read.
struct RecordingReader {
  SystemServices Table;  // first: slots cast the table pointer back to the record
  const SystemServices* Inner;
  struct Read {
    int32_t Position;
    uint32_t Count;
    int32_t Result;
    bool operator==(const Read&) const = default;
  };
  std::vector<Read> Reads;

  RecordingReader() : Table(*GetSystemServices()), Inner(GetSystemServices()) {
    Table.FileRead = [](SvcTable table, FileRecord* file, void* destination, uint32_t count) -> int32_t {
      auto* self = reinterpret_cast<RecordingReader*>(const_cast<SystemServices*>(table));
      int32_t position = self->Inner->FileSeek(self->Inner, file, 0, SVC_SEEK_CURRENT);
      int32_t result = self->Inner->FileRead(self->Inner, file, destination, count);
      self->Reads.push_back({position, count, result});
      return result;
    };
  }
  RecordingReader(const RecordingReader&) = delete;
  RecordingReader& operator=(const RecordingReader&) = delete;
};

void PrintTo(const RecordingReader::Read& r, std::ostream* os) {
  *os << "{at " << r.Position << " ask " << r.Count << " got " << r.Result << "}";
}

// Each token shape is placed so that it starts at every offset from 16 bytes before a window boundary
// to a few bytes after it; padding with blanks must not change the tokens, in any mode.
TEST(LexerWindow, TokensStraddlingTheBoundary) {
  const std::string_view shapes[] = {
      "\"abcdefghijklmnopqrst\";",   "'a\\\r\nb\\'c';",       "/ab+c\\/d/gim;",      "/ab\n;",
      "12345.678e+90;",              "0x1234abcdef;",         "abcdefghijklmnopq;",  "synchronized;",
      "instanceof(",                 "a>>>=b!==c<<=d;",       "/* comment */x;",     "// line\nx;",
      "/** doc\n * a*b **/x;",
      "<!-- hidden\nx-->y;",         "\"unterminated\nx;",     "a&&b||c+=d++-e;",
      "`tmpl ${a+b} text`;",          "`a\\`b$${c}\n`;",        "`${`in${x}`}`/r/;",   "`$`;",
  };
  for (std::string_view shape : shapes) {
    std::vector<Token> expected = LexMemory(shape);
    for (size_t at = 256 - 16; at <= 256 + 4; ++at) {
      SCOPED_TRACE(std::string(shape) + " at " + std::to_string(at));
      std::string input = std::string(at, ' ') + std::string(shape);
      EXPECT_EQ(LexMemory(input), expected) << "memory mode";
      EXPECT_EQ(LexReader(input, 0, static_cast<uint32_t>(input.size())), expected) << "reader mode";
      EXPECT_EQ(LexReader(input, 0, LEX_UNBOUNDED), expected) << "reader mode, unbounded";
      // Two bytes a character: the boundary falls 128 characters in.
      std::string wideInput = Widen(std::string(at - 128, ' ') + std::string(shape), false);
      EXPECT_EQ(LexReader(wideInput, 0, static_cast<uint32_t>(wideInput.size()), nullptr, {.Wide = true}),
                WidenPayloads(expected, false))
          << "two-byte reader mode";
    }
  }
}

// The last window is only partly filled; behind its end lie bytes of the window before, which must
// not lengthen a name, string or comment that runs to the end of the input.
TEST(LexerWindow, BytesBehindTheLastChunkAreNotLexed) {
  const std::string first = "abcdefghij'x'gh";  // what the stale part of the last window holds
  const struct {
    std::string_view Tail;
    std::vector<std::string_view> Expected;
  } cases[] = {
      {"gh", {"id:gh"}},
      {"'st", {"str:st"}},
      {"=/r", {"=", "str:/r"}},
      {"/* c", {}},
      {"x//", {"id:x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Tail));
    std::string input = first + std::string(256 - first.size(), ' ') + std::string(c.Tail);
    std::vector<std::string_view> expected = {"id:abcdefghij", "str:x", "id:gh"};
    expected.insert(expected.end(), c.Expected.begin(), c.Expected.end());
    EXPECT_EQ(LexMemory(input), Expect(expected));
    EXPECT_EQ(LexReader(input, 0, static_cast<uint32_t>(input.size())), Expect(expected));
  }
}

// x = "<300 a>": the string starts at 3 in the first window and ends at 303 in the second.
std::string LongStringScript() { return "x=\"" + std::string(300, 'a') + "\""; }

TEST(LexerWindow, LongStringFromTheCallersBuffer) {
  EXPECT_EQ(LexMemory(LongStringScript()), Expect({"id:x", "=", "str:" + std::string(300, 'a')}));
}

TEST(LexerWindow, LongStringReadAgainInReaderMode) {
  // 1000 bytes before the script, and enough after it for a third window, whose read must start where
  // the second one ended although the string was read again in between.
  std::string tail = ";y=1;" + std::string(300, ' ') + "z";
  std::string script = LongStringScript() + tail;
  std::string file = std::string(1000, '#') + script;
  RecordingReader reader;
  std::vector<Token> tokens = LexReader(file, 1000, static_cast<uint32_t>(script.size()), &reader.Table);
  EXPECT_EQ(tokens, Expect({"id:x", "=", "str:" + std::string(300, 'a'), ";", "id:y", "=", "num:1", ";", "id:z"}));
  const uint32_t third = static_cast<uint32_t>(script.size()) - 512;
  std::vector<RecordingReader::Read> expected = {
      {1000, 256, 256},  // window 1
      {1256, 256, 256},  // window 2: the closing quote at 1303
      {1003, 256, 256},  // the string again, from 1003, in the stream's chunks
      {1259, 44, 44},
      {1512, third, static_cast<int32_t>(third)},  // window 3 continues at the input position it expects
  };
  EXPECT_EQ(reader.Reads, expected);
}

// A template of several lines that spans windows, with substitutions on both sides of the boundary:
// its chunks are read again through the reader like long strings, and so is the open chunk at the end.
TEST(LexerWindow, LongTemplatesInReaderMode) {
  const std::string first = "line one\n" + std::string(200, 'a') + "\r\n";
  const std::string second = std::string(300, 'b') + "\n";
  const std::string script = "t=`" + first + "${x}" + second + "${`" + first + "`}end";
  const std::vector<Token> expected =
      Expect({"id:t", "=", "str:" + first, "id:x", "str:" + second, "str:" + first, "str:end"});
  const std::string file = std::string(1000, '#') + script;
  EXPECT_EQ(LexReader(file, 1000, static_cast<uint32_t>(script.size())), expected);
  EXPECT_EQ(LexReader(file, 1000, LEX_UNBOUNDED), expected);
  EXPECT_EQ(LexMemory(script), expected);
  const std::string wide = Widen(script, true);
  EXPECT_EQ(LexReader(wide, 0, static_cast<uint32_t>(wide.size()), nullptr, {.Wide = true, .BigEndian = true}),
            WidenPayloads(expected, true));
}

TEST(LexerWindow, UnboundedReadingUntilTheReaderEnds) {
  std::string input(600, ' ');
  input[599] = 'a';
  RecordingReader reader;
  EXPECT_EQ(LexReader(input, 0, LEX_UNBOUNDED, &reader.Table), Expect({"id:a"}));
  std::vector<RecordingReader::Read> expected = {{0, 256, 256}, {256, 256, 256}, {512, 256, 88}, {600, 256, 0}};
  EXPECT_EQ(reader.Reads, expected);
}

// One-byte characters are scanned a word (32 or 64 bytes) at a time, two-byte characters one by one;
// both follow the same rules, so a script must give the same tokens either way, in every form of the
// word scan. Random mixes of every token shape, joined with and without blanks, put each shape next
// to every other at every place of the words and windows: "a1", "1a", "x===y", "'s'b", a name or an
// operator that ends the window, and so on.
TEST(LexerWindow, WordScanAgreesWithCharacterScan) {
  const std::string pieces[] = {
      "a", "ab", "$_x9", "abcdefgh", "abcdefghi", "abcdefghijklmnopqrstuvwxyz", "function", "synchronized",
      "instanceof", "@at", "0", "7", "12", "007", "08", "0x1F", "1.5", "1e5", "123abc", "99.", ".5", "0.5",
      "1.2.3", "4.e5", "6.7e", "8.x", "0.", "0a", "9$", "1234567890123456", "12345678901234567",
      "0779", "01238", "09.5", "00",
      "\"str\"", "'s'", "\"\"", "\"esc\\\"q\"", "'line\nbreak'", "\"" + std::string(70, 'q') + "\"",
      "'a\\\\'", "\"b\\\r\nc\"", "'d\\\rx'", "\"open",
      "=", "==", "===", "====", "!", "!=", "!==", "&", "&&", "&=", "|", "||", "|=", "^=", "*", "*=", "%", "+",
      "++", "+++", "+=", "-", "--", "-=", "<", "<=", "<<", "<<=", ">", ">=", ">>", ">>=", ">>>", ">>>=", "=>",
      "<!--", "-->", "<!", "<!x", "(", ")", "[", "]", "{", "}", ";", ",", ".", "?", ":", "~", "/", "/=",
      "/re+g/gi", "a/b", "x/y/z", "return/a/g", "(/[/]/)", "/a\\/b/im", "/x\n", ")/2", "\"s\"/1",
      "//line\n", "//\r", "/* block */", "/**/", "/*/ x */", "#", "`", "\\", "\xE9", std::string(1, '\0'),
      "`t`", "`a${b}c`", "${", "}", "{", "`$`", "`\\``",
  };
  const std::string_view blanks[] = {"", "", "", " ", "  ", "\t", "\n", "\r\n", "        "};
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  for (int round = 0; round < 300; ++round) {
    std::string input;
    while (input.size() < 900) {
      input += pieces[next(std::size(pieces))];
      input += blanks[next(std::size(blanks))];
    }
    SCOPED_TRACE("round " + std::to_string(round) + ": " + input);
    const std::vector<Token> wide = LexMemory(Widen(input, false), {.Wide = true});
    for (WordScanForm form : {WORD_SCAN_BASELINE, WORD_SCAN_AVX2, WORD_SCAN_AVX512}) {
      SCOPED_TRACE("word scan form " + std::to_string(form));
      LimitWordScanForm(form);
      const std::vector<Token> narrow = LexMemory(input);
      const std::vector<Token> read = LexReader(input, 0, static_cast<uint32_t>(input.size()));
      LimitWordScanForm(WORD_SCAN_AVX512);
      ASSERT_EQ(wide, WidenPayloads(narrow, false));
      ASSERT_EQ(read, narrow) << "reader mode";
    }
  }
}

// The word scan puts the records of numbers into the payload store itself while it has room there and
// a record stays within its page; the others go through the stream as the state machine's do. Numbers of
// every length up to 17 digits, enough to fill several payload pages and the code store's window many
// times over, must give the tokens of the character scan.
TEST(LexerWindow, NumbersAcrossPayloadPages) {
  std::string input;
  for (uint32_t n = 0; input.size() < 120000; ++n) {
    input += std::string(1 + n % 17, static_cast<char>('1' + n % 9));
    input += n % 5 == 0 ? " " : ",";
  }
  const std::vector<Token> narrow = LexMemory(input);
  ASSERT_EQ(LexMemory(Widen(input, false), {.Wide = true}), WidenPayloads(narrow, false));
  ASSERT_EQ(LexReader(input, 0, static_cast<uint32_t>(input.size())), narrow) << "reader mode";
}

TEST(LexerWindow, CountsAndWidths) {
  EXPECT_EQ(LexMemory(""), Expect({}));
  EXPECT_EQ(LexReader("abc", 0, 0), Expect({}));
  // The count limits the input: the string's end is the count, not the file's end.
  EXPECT_EQ(LexReader("\"abcdef\"", 0, 4), Expect({"str:abc"}));
  EXPECT_EQ(LexReader("xx\"abcdef\"", 2, 4), Expect({"str:abc"}));
  // Two-byte mode lexes an even count: the odd last byte is dropped.
  EXPECT_EQ(LexReader(Widen("ab", false), 0, 3, nullptr, {.Wide = true}), Expect({"id:a"}));
  EXPECT_EQ(LexReader(Widen("ab", false) + "c", 0, LEX_UNBOUNDED, nullptr, {.Wide = true}), Expect({"id:ab"}));
}

}  // namespace
}  // namespace zema::test

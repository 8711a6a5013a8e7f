// The windows a too-large block is scanned in, checked against the real plug-in: every literal the
// plug-in's lexer gives for a script read whole must come out of some window with the same bytes,
// whatever state the lexer is in where a window starts. Small windows stand in for the real ones so
// that a script the plug-in can still read whole has windows starting everywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>

#include "scanner/block_handoff.h"
#include "scanner/host_objects.h"
#include "mocks/host_mocks.h"
#include "scanner/plugin_host.h"
#include "too_large/script_state.h"
#include "too_large/too_large.h"

using namespace zema::host;

namespace {

class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    Library_ = PluginLibrary::Load(ZEMA_PLUGIN_PATH, error);
    ASSERT_TRUE(Library_) << error;
    Plugin_ = PluginHost::Create(*Library_, &Scanner_, error);
    ASSERT_TRUE(Plugin_) << error;
    Session_ = Plugin_->NewSession(&Host_);
    ASSERT_TRUE(Session_);
  }
  void TearDown() override {
    Session_.Reset();
    Plugin_.reset();
  }

  // The literals the plug-in's lexer gives for the bytes read as one block.
  std::vector<std::string> Literals(std::vector<uint8_t> bytes) {
    Document document(std::move(bytes));
    (void)Session_->Process(&document, 0, static_cast<int32_t>(document.Bytes().size()), zema::PROCESS_FLAG_SCAN);
    std::vector<std::string> literals = Scanner_.Contexts.empty() ? std::vector<std::string>{}
                                                                  : Scanner_.Contexts.back()->Literals;
    Scanner_.Contexts.clear();
    Log_.Clear();
    return literals;
  }

  // The literals of a script read whole that are short enough for the guarantee, and which of them
  // no window gave.
  std::vector<std::string> MissedByWindows(const std::vector<uint8_t>& script, TextEncoding encoding, int32_t limit,
                                           int32_t overlap, size_t* checked = nullptr) {
    const BlockWidth width = WidthOf(encoding);
    const size_t unit = width.Wide ? 2 : 1;
    std::map<std::string, int> seen;
    for (const ScanWindow& window : PlanWindows(script, width, limit, overlap)) {
      std::vector<uint8_t> bytes = WindowBytes(script, window, width);
      EXPECT_LE(bytes.size(), static_cast<size_t>(limit));
      for (std::string& literal : Literals(HandedBytes(bytes, encoding))) ++seen[literal];
    }
    std::vector<std::string> missed;
    size_t count = 0;
    for (const std::string& literal : Literals(HandedBytes(script, encoding))) {
      // Delimiters included: the two quotes of a string, the two of a template chunk at most.
      if ((literal.size() + 2) * unit > static_cast<size_t>(overlap)) continue;
      ++count;
      if (seen[literal] > 0) --seen[literal];
      else missed.push_back(literal);
    }
    if (checked) *checked = count;
    return missed;
  }

  // Resumes the lexer at every stride-th point of the script where ScriptState allows it, with its
  // prefix, and returns the points where the literals that follow differ from those of the whole
  // script. The first literal may be the rest of one the point cuts (a resumed regular expression
  // has the prefix's "/" in front); every later one must be the same.
  std::vector<size_t> ResumeMismatches(const std::string& script, size_t stride, size_t* tried = nullptr) {
    const std::vector<std::string> whole = Literals(Bytes(script));
    std::vector<size_t> mismatches;
    ScriptState state;
    size_t count = 0;
    for (size_t at = 0; at < script.size(); state.Step(static_cast<uint8_t>(script[at])), ++at) {
      if (at % stride != 0 || !state.Resumable(static_cast<uint8_t>(script[at]))) continue;
      ++count;
      std::vector<std::string> part = Literals(Bytes(state.Prefix() + script.substr(at)));
      bool same = part.size() <= whole.size();
      if (same && !part.empty()) {
        const std::string& cut = whole[whole.size() - part.size()];
        std::string_view first = part[0];
        bool resumedRegex = first[0] == '/' && cut.ends_with(first.substr(1));
        same = (cut.ends_with(first) || resumedRegex) &&
               std::equal(part.begin() + 1, part.end(), whole.end() - (part.size() - 1));
      }
      if (!same) mismatches.push_back(at);
    }
    if (tried) *tried = count;
    return mismatches;
  }

  bool LexesTemplates() { return Literals(Bytes("x = `tpl`")) == std::vector<std::string>{"tpl"}; }

  static std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }
  static std::vector<uint8_t> Utf16(const std::string& text, bool bigEndian) {
    std::vector<uint8_t> out;
    for (char c : text) {
      out.push_back(bigEndian ? 0 : static_cast<uint8_t>(c));
      out.push_back(bigEndian ? static_cast<uint8_t>(c) : 0);
    }
    return out;
  }

  zema::test::CallLog Log_;
  zema::test::MockScannerPlugin Scanner_{Log_, "scan"};
  PolicyHost Host_{false, std::nullopt};
  std::unique_ptr<PluginLibrary> Library_;
  std::unique_ptr<PluginHost> Plugin_;
  zema::ComPtr<zema::ScriptSession> Session_;
};

// Pieces that leave the lexer in every state it can carry across a window's start: strings with the
// other quote and escapes inside, comments holding quotes, regular expressions against divisions
// (after names, keywords, numbers, ")" and "]"), the HTML comment markers, and templates. A "/"
// after a string begins a regular expression that runs to the line's end, so no piece ends in one.
struct Piece {
  const char* Text;
  bool Template = false;  // needs a lexer that reads templates
};
const Piece kPieces[] = {
    {"var a = \"it's \\\"quoted\\\" here\";\n"},
    {"b = 'say \"hi\" \\' now';"},
    {"/* a comment's quote \" and 'another' */ c = \"after comment\";"},
    {"// line comment with ' quote\nd = 'next line';"},
    {"e = x / 2 / \"div then string\";"},
    {"f = (y) / 3; g = \"after paren\";"},
    {"h = [1] / 'regex after bracket' / 2;\n"},
    {"if (/quote\"in regex/.test(s)) t = \"after regex\";"},
    {"return /a\\/b'c/gi; u = \"after flags\";"},
    {"v = 1e-/\"div after exponent\"; v2 = 1.5e+/'and plus';"},
    {"w = this / 'keyword this' / 1;\n"},
    {"<!-- it's hidden from old browsers\nx = a -->/ 'div after marker' / 2;\n"},
    {"y = a <<!-- 'not a marker' ;\n"},
    {"z = \"line \\\r\n continued\";"},
    {"q = 0x1f / 'hex'; r = 017 / 'octal';"},
    {"tp = `it's a template ${ \"inner\" + `nested ${'deep'} end` } tail`;", true},
    {"tq = `multi\nline ' \" template`; tr = 'after template';", true},
    {"ts = `${ {a: '{brace}'} }` + \"after braces\";", true},
    {"te = `esc \\` it's \\${not} $x ${'sub'} end`; tf = \"after escapes\";", true},
};

// oneLine: as minified scripts are, so that a lexer that lost its place has no line break to
// find it again; the pieces that need a line break are left out.
std::string Script(bool templates, size_t repeat, bool oneLine) {
  std::string script;
  for (size_t i = 0; i < repeat; ++i) {
    for (const Piece& piece : kPieces) {
      bool multiLine = std::string_view(piece.Text).find_first_of("\r\n") != std::string_view::npos;
      if ((!piece.Template || templates) && !(oneLine && multiLine)) script += piece.Text;
    }
    script += "var filler" + std::to_string(i) + " = 'some text " + std::string(i % 37, 'k') + "';";
    script += oneLine ? " " : "\n";
  }
  return script;
}

TEST_F(WindowTest, ResumingAnywhereGivesTheSameLiterals) {
  const bool templates = LexesTemplates();
  if (!templates) std::printf("the plug-in's lexer skips backquotes: template pieces left out\n");
  for (bool oneLine : {false, true}) {
    size_t tried = 0;
    EXPECT_EQ(ResumeMismatches(Script(templates, 2, oneLine), 1, &tried), std::vector<size_t>{})
        << (oneLine ? "one line" : "lines");
    EXPECT_GT(tried, 500u);
  }
}

TEST_F(WindowTest, EveryShortLiteralComesOutOfSomeWindow) {
  const bool templates = LexesTemplates();
  if (!templates) std::printf("the plug-in's lexer skips backquotes: template pieces left out\n");
  struct Case {
    int32_t Limit, Overlap;
  };
  for (bool oneLine : {false, true}) {
    const std::string script = Script(templates, 12, oneLine);
    ASSERT_LT(script.size(), static_cast<size_t>(zema::SCRIPT_SIZE_LIMIT) / 2);
    // Odd strides move the window starts across every kind of piece.
    for (Case c : {Case{700, 180}, Case{613, 200}, Case{400, 96}}) {
      size_t checked = 0;
      EXPECT_EQ(MissedByWindows(Bytes(script), TextEncoding::Bytes, c.Limit, c.Overlap, &checked), std::vector<std::string>{})
          << "windows of " << c.Limit << (oneLine ? ", one line" : "");
      EXPECT_GT(checked, 50u);
      for (bool bigEndian : {false, true}) {
        EXPECT_EQ(MissedByWindows(Utf16(script, bigEndian), bigEndian ? TextEncoding::Utf16Be : TextEncoding::Utf16Le,
                                  2 * c.Limit, 2 * c.Overlap), std::vector<std::string>{})
            << "UTF-16 " << (bigEndian ? "BE" : "LE") << " windows of " << c.Limit << (oneLine ? ", one line" : "");
      }
    }
  }
}

TEST_F(WindowTest, WindowsCoverTheBlockAndStayUnderTheLimit) {
  const std::string script = Script(false, 300, false);
  ASSERT_GT(script.size(), 3u * zema::SCRIPT_SIZE_LIMIT);
  auto windows = PlanWindows(Bytes(script), {});
  ASSERT_GE(windows.size(), 4u);
  EXPECT_EQ(windows.front().Offset, 0);
  EXPECT_EQ(windows.front().Prefix, "");
  for (size_t i = 0; i < windows.size(); ++i) {
    EXPECT_LE(windows[i].Prefix.size() + windows[i].Length, static_cast<size_t>(kWindowLimit));
    if (i > 0) {
      // Consecutive windows overlap by at least the guaranteed length.
      EXPECT_LE(windows[i].Offset + kWindowOverlap, windows[i - 1].Offset + windows[i - 1].Length);
      EXPECT_GT(windows[i].Offset, windows[i - 1].Offset);
    }
  }
  EXPECT_EQ(static_cast<size_t>(windows.back().Offset + windows.back().Length), script.size());
  // A script with no place to resume (one enormous name) is still cut, and covered.
  std::string name(3 * zema::SCRIPT_SIZE_LIMIT, 'n');
  windows = PlanWindows(Bytes(name), {});
  EXPECT_EQ(static_cast<size_t>(windows.back().Offset + windows.back().Length), name.size());
}

// Shapes that once stalled the planner or made it quadratic: a substitution whose "{" outgrow any
// prefix, and runs of characters the lexer never gets (above U+00FF) after a name, inside a regular
// expression and in code. Each is covered by windows under the limit that move on by a quarter of a
// window at least, and a megabyte is planned in well under the time a quadratic planner needs.
TEST_F(WindowTest, PlanningMovesOnForEveryShape) {
  auto wide = [](const std::string& head, size_t run, const std::string& tail) {
    std::vector<uint8_t> out = Utf16(head, false);
    for (size_t i = 0; i < run; ++i) out.insert(out.end(), {0x00, 0x4E});
    std::vector<uint8_t> end = Utf16(tail, false);
    out.insert(out.end(), end.begin(), end.end());
    return out;
  };
  struct Case {
    const char* Name;
    std::vector<uint8_t> Block;
    BlockWidth Width;
  };
  const Case cases[] = {
      {"braces", Bytes("x = `${ " + std::string(16390, '{') + std::string(8000, ' ')), {}},
      {"braces-small", Bytes("x = `${ " + std::string(600, '{') + " 'a' }`"), {}},
      {"name-run", wide("x", 512 * 1024, ";"), {true, false}},
      {"regex-run", wide("x = /", 512 * 1024, "/;"), {true, false}},
      {"code-run", wide("x = 1;", 512 * 1024, ""), {true, false}},
  };
  for (const Case& c : cases) {
    for (int32_t limit : {kWindowLimit, 400}) {
      const int32_t overlap = limit == kWindowLimit ? kWindowOverlap : 300;  // more than a window's share
      const auto begin = std::chrono::steady_clock::now();
      const std::vector<ScanWindow> windows = PlanWindows(c.Block, c.Width, limit, overlap);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
      EXPECT_LT(seconds, 5.0) << c.Name;
      const size_t unit = c.Width.Wide ? 2 : 1, step = (static_cast<size_t>(limit) / 4) / unit * unit;
      ASSERT_FALSE(windows.empty()) << c.Name;
      for (size_t i = 0; i < windows.size(); ++i) {
        EXPECT_LE(WindowBytes(c.Block, windows[i], c.Width).size(), static_cast<size_t>(limit)) << c.Name << " " << i;
        if (i == 0) continue;
        EXPECT_GE(static_cast<size_t>(windows[i].Offset), windows[i - 1].Offset + step) << c.Name << " " << i;
        EXPECT_LE(windows[i].Offset, windows[i - 1].Offset + windows[i - 1].Length) << c.Name << " " << i;
      }
      EXPECT_EQ(static_cast<size_t>(windows.back().Offset + windows.back().Length), c.Block.size()) << c.Name;
    }
  }
}

// The real libraries, when the benchmark corpus is installed (bench/setup-corpus.sh): parts that the
// plug-in can read whole, resumed at many points and cut into small windows.
TEST_F(WindowTest, CorpusResumesGiveTheSameLiterals) {
  std::ifstream list(ZEMA_CORPUS_LIST);
  if (!list) {
    // scripts/test.sh installs the corpus first and says so: then a missing corpus is a failure.
    if (std::getenv("ZEMA_REQUIRE_CORPUS")) FAIL() << "no corpus at " << ZEMA_CORPUS_LIST;
    GTEST_SKIP() << "no corpus at " << ZEMA_CORPUS_LIST;
  }
  const bool templates = LexesTemplates();
  for (std::string file; std::getline(list, file);) {
    std::ifstream in(file, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    for (size_t at = 0; at + 1 < text.size() && at < 100000; at += zema::SCRIPT_SIZE_LIMIT - 1) {
      std::string part = text.substr(at, zema::SCRIPT_SIZE_LIMIT - 1);
      if (!templates && part.find('`') != std::string::npos) continue;  // the lexer would lose its place
      EXPECT_EQ(ResumeMismatches(part, 37), std::vector<size_t>{}) << file << " from " << at;
      EXPECT_EQ(MissedByWindows(Bytes(part), TextEncoding::Bytes, 2048, 512), std::vector<std::string>{}) << file << " from " << at;
    }
  }
}

}  // namespace

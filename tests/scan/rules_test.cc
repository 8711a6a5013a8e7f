// The YARA scanner plug-in driven through its ScannerPlugin and ScanContext tables, and the bundled
// rules against their triggering and benign samples.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <set>
#include <thread>

#include "scanner/rule_set.h"
#include "faults/failing_yara.h"
#include "scanner/scan_failure.h"
#include "scanner/scanned_literals.h"
#include "scanner/yara_scanner.h"

namespace fs = std::filesystem;
using zema::host::RuleSet;
using zema::host::YaraScannerPlugin;

namespace {

// Compiles YARA rules from files, feeds literals to the scanner plug-in block by block and
// compares the verdicts. RuleSet::Compile turns files into a rule set, a YaraScannerPlugin is
// built on that set, and ScanBlock makes the plug-in calls for one block and returns a Verdict.
// The bundled rules are tried on matching and near-miss samples, while small temporary rule files
// pin match order, reference counts, compile errors and the joining of literals. The rule set must
// outlive the plug-in that was given it.
std::vector<std::string> BundledRuleFiles() {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(ZEMA_RULES_DIR)) {
    if (entry.path().extension() == ".yar") files.push_back(entry.path().string());
  }
  // Directory iteration has no defined order. Sorting keeps the compile order the same between
  // runs, which matters because rule order decides which of two matching rules is named.
  std::sort(files.begin(), files.end());
  return files;
}

// Puts rule text in a file for as long as the object lives, since RuleSet::Compile takes paths.
// The process id and a counter in the name keep parallel test processes, and several objects
// within one process, from sharing a file.
class TempRules {
 public:
  explicit TempRules(const std::string& text) {
    Path_ = (fs::temp_directory_path() / ("zema-scan-rules-" + std::to_string(::getpid()) + "-" +
                                          std::to_string(Counter_++) + ".yar")).string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before anything opens it.
    std::ofstream(Path_) << text;
  }
  ~TempRules() { fs::remove(Path_); }
  const std::string& Path() const { return Path_; }

 private:
  static inline int Counter_ = 0;
  std::string Path_;
};

// What one block produced: Category and Name come from GetDetection, and Name stays empty when
// nothing was found, so tests can compare it with "" to mean no match.
struct Verdict {
  bool Found = false;
  int32_t Category = 0;
  std::string Name;
  std::vector<int32_t> Answers;  // ScanLiteral's answer for each literal
};

// One block's worth of calls in the order the plug-in makes them.
Verdict ScanBlock(YaraScannerPlugin& plugin, const std::vector<std::string>& literals) {
  void* raw = nullptr;
  EXPECT_FALSE(zema::Failed(plugin.QueryInterface(&zema::IID_ScriptScanner, &raw)));
  // The pointer comes back as void*, so this cast is right only because QueryInterface stores a
  // ScannerPlugin pointer for this identifier. The query also takes a reference, which the Release
  // near the end gives back.
  auto* scanner = static_cast<zema::ScannerPlugin*>(raw);
  zema::ScanContext* context = nullptr;
  EXPECT_FALSE(zema::Failed(scanner->CreateScanContext(&context)));
  Verdict verdict;
  // The expectation above records a failure but does not stop the function, so a null context has
  // to be caught here before it is used.
  if (!context) return verdict;
  (void)context->BeginScan(nullptr, 1);
  for (const std::string& literal : literals) {
    verdict.Answers.push_back(
        context->ScanLiteral(reinterpret_cast<const uint8_t*>(literal.data()), static_cast<int32_t>(literal.size())));
  }
  const char* name = nullptr;
  verdict.Found = context->GetDetection(&verdict.Category, &name) != 0;
  // The name is copied into the verdict before the context is released, so the result does not
  // depend on how long the plug-in keeps its string.
  if (verdict.Found) verdict.Name = name;
  // Release returns the references left; zero shows that the scan itself kept no extra one on the
  // context.
  EXPECT_EQ(context->Release(), 0);
  scanner->Release();
  return verdict;
}

std::string Repeat(const std::string& text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

std::string ToHex(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // Reading each character as unsigned keeps the shift from giving a negative index for bytes of
  // 0x80 and above.
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string ToBase64(const std::string& text) {
  static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Packs three bytes into 24 bits and emits four six-bit digits, with "=" for each missing byte.
  // "alert" has five bytes, so its second group holds only "rt" and the result is "YWxlcnQ=".
  for (size_t i = 0; i < text.size(); i += 3) {
    uint32_t n = static_cast<unsigned char>(text[i]) << 16;
    if (i + 1 < text.size()) n |= static_cast<unsigned char>(text[i + 1]) << 8;
    if (i + 2 < text.size()) n |= static_cast<unsigned char>(text[i + 2]);
    out += table[(n >> 18) & 63];
    out += table[(n >> 12) & 63];
    out += i + 1 < text.size() ? table[(n >> 6) & 63] : '=';
    out += i + 2 < text.size() ? table[n & 63] : '=';
  }
  return out;
}

struct RuleSample {
  const char* Rule;
  int32_t Category;
  std::string Triggers;  // a literal the rule must catch
  std::string Benign;    // a similar literal it must leave alone
};

std::vector<RuleSample> BundledSamples() {
  // The filler adds 240 characters, which hex doubles to 480, so the encoded samples are long runs
  // and not short strings that ordinary text might contain.
  const std::string packed = "document.write(unescape(\"%3Cscript src=%22http://x.example.invalid/%22%3E\"));" +
                             Repeat("var k=0;", 30);
  std::string image;  // binary-looking bytes, as in an embedded picture
  // Because 37 is odd, the sequence passes through all 256 byte values before it repeats, starting
  // 11, 48, 85. The bytes are the same on every run, so the benign sample is stable.
  for (int i = 0; i < 900; ++i) image += static_cast<char>((i * 37 + 11) & 255);
  // Benign samples stay close to their rule: "ADODB.Stream" alone lacks the SaveToFile call that
  // its triggering sample has. A rule may have several entries, as the iframe rule does for size
  // and for style.
  return {
      {"HeapSpraySled", 300, Repeat("%u0c0c", 8), "%u0c0c%u4E2D%u6587 100%useful"},
      {"EscapedShellcode", 300, Repeat("%u4141%ue8fc%u0089%u6000", 8), Repeat("%u4E2D%u6587", 6)},
      {"HiddenIframeMarkup", 300, "<iframe src='http://x.example.invalid/' width=\"0\" height=\"0\"></iframe>",
       "<iframe src=\"https://www.example.com/embed\" width=\"560\" height=\"315\"></iframe>"},
      {"HiddenIframeMarkup", 300, "<IFRAME style=\"visibility: hidden\" src=\"//x.example.invalid\">",
       "<iframe style=\"border: 0\" src=\"/map\" width=\"100\">"},
      {"ActiveXShell", 302, "WScript.Shell", "Shell scripting: use the wscript host"},
      {"ActiveXFileSystem", 302, "scripting.filesystemobject", "Scripting.Dictionary"},
      {"ActiveXStreamDropper", 302, "var s=new ActiveXObject('ADODB.Stream');s.Type=1;s.SaveToFile(p,2);",
       "ADODB.Stream"},
      {"HexEncodedScript", 300, ToHex(packed), Repeat("0123456789abcdef", 40)},
      {"Base64EncodedScript", 300, ToBase64(packed), "data:image/png;base64," + ToBase64(image)},
  };
}

TEST(BundledRules, EachRuleCatchesItsSampleAndSparesTheBenignOne) {
  std::string error;
  auto rules = RuleSet::Compile(BundledRuleFiles(), error);
  ASSERT_TRUE(rules) << error;
  // One plug-in serves every sample while ScanBlock creates a fresh context each time, so a
  // detection carried over from one block would show up as a failure on the next benign sample.
  YaraScannerPlugin plugin(*rules);
  for (const RuleSample& sample : BundledSamples()) {
    Verdict hit = ScanBlock(plugin, {sample.Triggers});
    EXPECT_TRUE(hit.Found) << sample.Rule;
    // The exact name also fixes the view: a match in decoded or joined text carries a suffix such
    // as ":decoded", so these samples must match as they stand.
    EXPECT_EQ(hit.Name, sample.Rule);
    EXPECT_EQ(hit.Category, sample.Category) << sample.Rule;
    Verdict miss = ScanBlock(plugin, {sample.Benign});
    EXPECT_FALSE(miss.Found) << sample.Rule << " caught its benign sample as " << miss.Name;
  }
  // After all the scans no context is alive and no outside reference to the plug-in remains, so
  // every reference taken in ScanBlock was returned.
  EXPECT_EQ(plugin.LiveContexts(), 0);
  EXPECT_EQ(plugin.ForeignReferences(), 0);
}

// The names of the rules a file declares ("rule NAME", possibly after "private" or "global").
std::vector<std::string> DeclaredRules(const std::string& file) {
  std::vector<std::string> names;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string word;
    // Skips any modifiers and stops at the first other word, which must be "rule" for the line to
    // count.
    while (words >> word && (word == "private" || word == "global")) {}
    if (word != "rule" || !(words >> word)) continue;
    // A brace or colon may touch the name, so "Tagged:joined" is cut to "Tagged"; without either
    // the whole word is kept.
    names.push_back(word.substr(0, word.find_first_of("{:")));
  }
  return names;
}

TEST(BundledRules, EveryRuleHasSamples) {
  std::set<std::string> sampled;
  for (const RuleSample& sample : BundledSamples()) sampled.insert(sample.Rule);
  size_t rules = 0;
  for (const std::string& file : BundledRuleFiles()) {
    for (const std::string& name : DeclaredRules(file)) {
      EXPECT_TRUE(sampled.count(name)) << "rule " << name << " in " << file << " has no samples";
      ++rules;
    }
  }
  std::string error;
  auto compiled = RuleSet::Compile(BundledRuleFiles(), error);
  ASSERT_TRUE(compiled) << error;
  // The names come from a simple line reader, so its count is compared with the compiler's; a
  // declaration laid out in a way the reader misses would make the two differ.
  EXPECT_EQ(compiled->RuleCount(), rules);  // no declaration was missed
}

class ScannerPluginTest : public testing::Test {
 protected:
  // The rules are compiled here and not in a constructor because ASSERT_TRUE needs a function
  // returning void. A fatal failure in SetUp also keeps the test body from using a null rule set.
  void SetUp() override {
    std::string error;
    Rules_ = RuleSet::Compile({Source_.Path()}, error);
    ASSERT_TRUE(Rules_) << error;
  }
  // First sets its own category and Second sets none, so the tests can tell an explicit category
  // from the default.
  TempRules Source_{
      "rule First { meta: category = 301 strings: $a = \"alpha\" condition: $a }\n"
      "rule Second { strings: $b = \"beta\" condition: $b }\n"};
  std::unique_ptr<RuleSet> Rules_;
};

TEST_F(ScannerPluginTest, AnswersOnlyItsIdentifiers) {
  YaraScannerPlugin plugin(*Rules_);
  // Starts out non-null, so the null check below proves that a refused query clears the pointer.
  void* out = &plugin;
  EXPECT_EQ(plugin.QueryInterface(&zema::IID_ScriptSession, &out), zema::RESULT_NO_INTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(plugin.QueryInterface(&zema::IID_ObjectBase, &out), zema::RESULT_OK);
  EXPECT_EQ(out, static_cast<zema::ScannerPlugin*>(&plugin));
  // Only the successful query took a reference; had the refused one taken another, this would be
  // 2.
  EXPECT_EQ(plugin.ForeignReferences(), 1);
  plugin.Release();
  EXPECT_EQ(plugin.ForeignReferences(), 0);
}

TEST_F(ScannerPluginTest, KeepsTheFirstMatchAndStopsAfterIt) {
  YaraScannerPlugin plugin(*Rules_);
  Verdict verdict = ScanBlock(plugin, {"nothing here", "beta then alpha", "alpha"});
  EXPECT_EQ(verdict.Answers, (std::vector<int32_t>{0, zema::SCAN_STOP, zema::SCAN_STOP}));
  ASSERT_TRUE(verdict.Found);
  EXPECT_EQ(verdict.Name, "First");  // rule order decides within one literal
  EXPECT_EQ(verdict.Category, 301);

  verdict = ScanBlock(plugin, {"beta", "alpha"});
  EXPECT_EQ(verdict.Name, "Second");  // the first literal that matched decides
  EXPECT_EQ(verdict.Category, zema::host::kDefaultRuleCategory);
  // The engine's scanner goes on to the next block, and keeps nothing of the match that stopped it.
  EXPECT_FALSE(ScanBlock(plugin, {"gamma"}).Found);
  // Repeats of a clean literal are not matched again; the literals after them are.
  verdict = ScanBlock(plugin, {"gamma", "gamma", "gamm", "gamma", "beta"});
  EXPECT_EQ(verdict.Answers, (std::vector<int32_t>{0, 0, 0, 0, zema::SCAN_STOP}));
  EXPECT_EQ(verdict.Name, "Second");
}

// A literal is found only when every byte is the same; past the table's bounds it starts again, and
// a literal it no longer holds is scanned again, never taken for another.
TEST(ScannedLiterals, FindsOnlyTheSameBytes) {
  zema::host::ScannedLiterals clean;
  EXPECT_FALSE(clean.Find("alpha"));
  clean.Note("alpha");
  EXPECT_TRUE(clean.Find("alpha"));
  for (const char* other : {"alph", "alphaa", "Alpha", "alphb", ""}) EXPECT_FALSE(clean.Find(other)) << other;
  EXPECT_FALSE(clean.Find(std::string_view("alpha\0x", 6)));
  constexpr int kMany = 100000;  // past the table's bounds
  int found = 0;
  for (int i = 0; i < kMany; ++i) {
    const std::string literal = "literal-" + std::to_string(i);
    EXPECT_FALSE(clean.Find(literal)) << i;
    clean.Note(literal);
    found += clean.Find(literal);
  }
  EXPECT_GT(found, kMany * 9 / 10);
  EXPECT_TRUE(clean.Find("literal-" + std::to_string(kMany - 1)));
  EXPECT_FALSE(clean.Find("alpha"));  // gone with the first fill
}

// A plug-in that remembers clean literals across blocks: a literal that matched or failed is never
// remembered, so it is found, or fails, in every block that has it.
TEST_F(ScannerPluginTest, RemembersOnlyWhatWasScannedClean) {
  YaraScannerPlugin plugin(*Rules_, true);
  const std::string failing = std::string("x") + zema::testing::kScanFailureMarker;
  for (int round = 0; round < 2; ++round) {
    EXPECT_FALSE(ScanBlock(plugin, {"gamma", "gamma"}).Found) << round;
    EXPECT_EQ(ScanBlock(plugin, {"gamma", "alpha"}).Name, "First") << round;
    EXPECT_EQ(ScanBlock(plugin, {"alpha"}).Name, "First") << round;
    zema::host::ScanFailureWatch watch;
    EXPECT_FALSE(ScanBlock(plugin, {"gamma", failing}).Found) << round;
    EXPECT_TRUE(watch.Take()) << round;
    EXPECT_FALSE(ScanBlock(plugin, {failing}).Found) << round;
    EXPECT_TRUE(watch.Take()) << round;
  }
}

TEST_F(ScannerPluginTest, CleanBlockReportsNothing) {
  YaraScannerPlugin plugin(*Rules_);
  // An empty literal is a valid input and is answered like any other that matches nothing.
  Verdict verdict = ScanBlock(plugin, {"gamma", ""});
  EXPECT_EQ(verdict.Answers, (std::vector<int32_t>{0, 0}));
  EXPECT_FALSE(verdict.Found);
  verdict = ScanBlock(plugin, {});
  EXPECT_FALSE(verdict.Found);
}

TEST(RuleCompile, ErrorsNameFileLineAndCause) {
  struct Case {
    const char* Text;
    const char* Expected;  // follows the file's name in the message, unless it names a rule
  };
  const Case cases[] = {
      {"rule a { condition: true }\nrule b { strings: $x = \"x\" condition: $y }\n", ":2: undefined string \"$y\""},
      {"rule a {\n", ":1: syntax error"},
      {"", ":1: the file defines no rule"},
      {"// comments only\n", ":1: the file defines no rule"},
      {"rule a { meta: category = \"high\" condition: true }", "rule a: category must be a category code"},
      // Only the codes a detection can carry: those the plug-in knows.
      {"rule big { meta: category = 999 condition: true }", "rule big: category must be a category code"},
      {"rule neg { meta: category = -5 condition: true }", "rule neg: category must be a category code"},
      {"rule gap { meta: category = 309 condition: true }", "rule gap: category must be a category code"},
  };
  for (const Case& c : cases) {
    TempRules file(c.Text);
    std::string error;
    EXPECT_FALSE(RuleSet::Compile({file.Path()}, error)) << c.Text;
    std::string expected = c.Expected[0] == ':' ? file.Path() + c.Expected : c.Expected;
    EXPECT_NE(error.find(expected), std::string::npos) << c.Text << " gave: " << error;
    EXPECT_EQ(error.find("zema-scan: "), std::string::npos) << "the host library speaks for no door: " << error;
  }
  std::string error;
  EXPECT_FALSE(RuleSet::Compile({"/nonexistent/rules.yar"}, error));
  EXPECT_NE(error.find("/nonexistent/rules.yar: cannot open"), std::string::npos) << error;
}

// Every door runs as many workers as it likes over one rule set: the engine keeps each scanner's
// matches apart (YARA 4; its YR_MAX_THREADS only sized the match lists of older versions). Twice that
// old limit of matchers, all scanning at once, each sees exactly its own match.
TEST(RuleSet, ScannersBeyondTheOldThreadLimitScanAtOnce) {
  TempRules file("rule Evil { strings: $a = \"EVIL\" condition: $a }");
  std::string error;
  std::unique_ptr<RuleSet> rules = RuleSet::Compile({file.Path()}, error);
  ASSERT_NE(rules, nullptr) << error;
  constexpr int kThreads = 64;
  std::atomic<int> ready{0}, wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      int code = 0;
      std::unique_ptr<zema::host::RuleMatcher> matcher = zema::host::RuleMatcher::Create(*rules, code);
      ++ready;
      while (ready < kThreads) std::this_thread::yield();  // every matcher exists before any scans
      if (!matcher) return void(++wrong);
      const std::string hit = "..EVIL.." + std::to_string(t), miss = "..EVAL.." + std::to_string(t);
      for (int i = 0; i < 200; ++i) {
        const bool found = matcher->Scan(reinterpret_cast<const uint8_t*>(hit.data()), hit.size()).has_value();
        const bool clean = !matcher->Scan(reinterpret_cast<const uint8_t*>(miss.data()), miss.size()).has_value();
        if (!found || !clean || matcher->Failure()) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The plug-in keeps the engine's scanners of finished blocks for the next ones, whichever thread
// asks: after a match or a clean block, on many threads at once, each block's verdict is its own.
TEST(RuleSet, BlocksOnManyThreadsReuseTheKeptScanners) {
  TempRules file("rule Evil { strings: $a = \"EVIL\" condition: $a }");
  std::string error;
  std::unique_ptr<RuleSet> rules = RuleSet::Compile({file.Path()}, error);
  ASSERT_NE(rules, nullptr) << error;
  YaraScannerPlugin plugin(*rules);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        if (!ScanBlock(plugin, {"..EVIL.."}).Found || ScanBlock(plugin, {"..EVAL.."}).Found) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(plugin.LiveContexts(), 0);
}

}  // namespace

namespace {

// The views of the bundled rules: each evasion is caught in the view named, its benign twin in none.
TEST(BundledRules, DecodedAndJoinedViews) {
  std::string error;
  auto rules = RuleSet::Compile(BundledRuleFiles(), error);
  ASSERT_TRUE(rules) << error;
  YaraScannerPlugin plugin(*rules);
  struct Case {
    std::vector<std::string> Literals;
    std::string Name;  // empty: nothing found
  };
  const Case cases[] = {
      {{"WScript\\x2eShell"}, "ActiveXShell:decoded"},
      {{"\\u0057Script.Shell"}, "ActiveXShell:decoded"},
      {{"\\u{57}Script.Sh\\145ll"}, "ActiveXShell:decoded"},
      {{"WScript\\.Shell"}, "ActiveXShell:decoded"},  // a needless escape stands for the character
      {{"WScr", "ipt.Shell"}, "ActiveXShell:joined"},
      {{"ADODB.Stream", "SaveToFile"}, "ActiveXStreamDropper:joined"},
      {{"Scripting.", "FileSystem\\x4fbject"}, "ActiveXFileSystem:joined"},
      {{"WScript.Shell"}, "ActiveXShell"},
      // Benign twins.
      {{"WScript\\x2dShell"}, ""},
      {{"\\u0057Script", "click", ".Shell"}, ""},
      {{"ADODB.Stream", "Save"}, ""},
      {{"\\x3c", "iframe width=0>"}, ""},  // the iframe rule does not join
      {{"\\xZZ \\u12 \\u{110000} \\u{} trailing\\"}, ""},  // malformed escapes are kept, not a crash
  };
  for (const Case& c : cases) {
    Verdict verdict = ScanBlock(plugin, c.Literals);
    EXPECT_EQ(verdict.Name, c.Name) << testing::PrintToString(c.Literals);
  }
}

// Rules that do not ask for joining never see the joined literals.
TEST(RuleCompile, OnlyRulesThatAskSeeJoinedLiterals) {
  TempRules file(
      "rule Plain { strings: $a = \"alphabeta\" condition: $a }\n"
      "rule Tagged : joined { strings: $a = \"gammadelta\" condition: $a }\n"
      "rule Meta { meta: joined = true strings: $a = \"epsilonzeta\" condition: $a }\n");
  std::string error;
  auto rules = RuleSet::Compile({file.Path()}, error);
  ASSERT_TRUE(rules) << error;
  EXPECT_EQ(rules->JoiningRules(), 2u);
  YaraScannerPlugin plugin(*rules);
  EXPECT_EQ(ScanBlock(plugin, {"alpha", "beta"}).Name, "");
  EXPECT_EQ(ScanBlock(plugin, {"gamma", "delta"}).Name, "Tagged:joined");
  EXPECT_EQ(ScanBlock(plugin, {"epsilon", "zeta"}).Name, "Meta:joined");
  EXPECT_EQ(ScanBlock(plugin, {"delta", "gamma", "delta"}).Name, "Tagged:joined");  // a repeat joins too
  EXPECT_EQ(ScanBlock(plugin, {"alphabeta"}).Name, "Plain");
}

}  // namespace

// End-to-end runs of the installed zema-scan with the real plug-in and the bundled rules, on the
// bundled examples and on generated documents: exit status, report lines, filtered documents byte
// for byte, policy, UTF-16, size limit, in-place replacement and bad input.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <set>
#include <tuple>

#include <zema/version.h>

#include "json_line.h"
#include "run_tool.h"
#include "test_files.h"

namespace fs = std::filesystem;
using namespace std::string_literals;
using zema::host::tests::RunLimits;
using zema::host::tests::RunTool;
using zema::host::tests::Entries;
using zema::host::tests::JsonObject;
using zema::host::tests::ParseJsonLines;
using zema::host::tests::Slurp;
using zema::host::tests::TempDir;

namespace {

// One block finding as the tool prints it under --json. The brace initialisers in ParseJson and in
// the StandardInput test fill the fields by position, so a new field belongs at the end or those
// lists must change too. The trailing defaults let an expected value stop after Name.
struct JsonReport {
  std::string File;
  int Offset = 0, Length = 0;
  std::string Action;
  int Category = 0;
  std::string Label, Name;
  std::string View = "";  // not compared: the tests that care look at it
  // Stays -1 when the line carries no "window" key, which is how a block scanned whole is told
  // from one found in a window; tests therefore compare with >= 0, not > 0.
  int Window = -1;
  // The default serves hand-written expected values. ParseJson puts "?" here when a line names no
  // carrier, so such a line cannot compare equal to an expected script block.
  std::string Carrier = "script";
  // Ordering and equality share this one list, so sorted vectors and == agree on what counts as
  // the same report. The tuple holds references into the object and must not outlive it.
  auto Key() const { return std::tie(File, Offset, Length, Action, Category, Label, Name, Carrier); }
  bool operator<(const JsonReport& other) const { return Key() < other.Key(); }
  bool operator==(const JsonReport& other) const { return Key() == other.Key(); }
};

// The report lines of the output; other lines (errors) are left out.
std::vector<JsonReport> ParseJson(const std::string& out) {
  std::vector<JsonReport> reports;
  // The loop variable is not const because the lookups with [] below need a modifiable object.
  for (JsonObject& o : ParseJsonLines(out)) {
    EXPECT_FALSE(o.count("unparsed")) << "not a JSON line: " << o["unparsed"];
    // Error, skipped and limit lines have no action, so they drop out here; tests that care about
    // them call ParseJsonLines themselves.
    if (!o.count("action")) continue;
    // Checks that the required keys are there before std::stoi runs below, since that function
    // throws on text without a number. View, window and carrier are not required.
    bool ok = o.count("file") && o.count("offset") && o.count("length") && o.count("category") &&
              o.count("label") && o.count("name") &&
              (o["action"] == "removed" || o["action"] == "blanked" || o["action"] == "too-large");
    EXPECT_TRUE(ok) << "not a report line: " << testing::PrintToString(o);
    // EXPECT_TRUE records the failure but lets the function go on, so the incomplete line has to
    // be skipped by hand.
    if (!ok) continue;
    reports.push_back({o["file"], std::stoi(o["offset"]), std::stoi(o["length"]), o["action"], std::stoi(o["category"]),
                       o["label"], o["name"], o["view"], o.count("window") ? std::stoi(o["window"]) : -1,
                       o.count("carrier") ? o["carrier"] : "?"});
  }
  return reports;
}

// Two lower-case digits per byte, the form the tool uses for file_bytes. The loop reads unsigned
// char on purpose: byte 0xE9 gives indexes 14 and 9, so "e9", while as a signed char it would be
// negative and index before the table.
std::string ToHexString(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

// 66 bytes that the bundled rules report once, as ActiveXShell. Tests also put this text inside a
// single-quoted onclick value and between script tags, so it must hold neither a single quote nor
// an end tag.
const std::string kHostileScript = "var shell = new ActiveXObject(\"WScript.Shell\"); shell.Run(\"calc\");";
const std::string kBenignScript = "var greeting = \"hello\"; document.title = greeting;";

// A page of three blocks (benign, hostile, not JavaScript) and the page as it must come out.
struct Page {
  std::string Text, Filtered;
  // Byte offset of the hostile script's first character in the narrow Text. A UTF-16 copy of the
  // page has it at 2 + 2 * HostileAt, the first 2 being the byte order mark.
  int HostileAt;
};
// The head ends right behind the second script start tag, so its size is the hostile block's
// offset: 137 with the present strings. The vbscript block holds a rule's word yet stays in
// Filtered, because only JavaScript blocks are scanned. Any change to head moves the offset along
// with it.
Page MakePage() {
  std::string head = "<html><head><script>" + kBenignScript + "</script></head>\n<body><p>before</p><script type=\"text/javascript\">";
  std::string tail = "</script><p>after &amp; more</p><script type=\"text/vbscript\">\"WScript.Shell\"</script></body></html>\n";
  return {head + kHostileScript + tail, head + " " + tail, static_cast<int>(head.size())};
}

// Writes a byte order mark and then each character with a zero byte beside it, so "A" becomes FF
// FE 41 00 or FE FF 00 41. This holds for ASCII input only; the bytes of a UTF-8 sequence would
// each turn into a character of their own.
std::string Utf16(const std::string& ascii, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF"s : "\xFF\xFE"s;
  for (char c : ascii) {
    out += bigEndian ? '\0' : c;
    out += bigEndian ? c : '\0';
  }
  return out;
}

// Runs the tool over the whole examples folder and compares three things: which findings came out,
// the filtered bytes of the script-only documents, and a second scan of the output folder.
TEST(ScanTool, BundledExamples) {
  TempDir out;
  auto run = RunTool({"--json", "-j", "2", "-o", out.Path().string(), ZEMA_EXAMPLES_DIR});
  EXPECT_EQ(run.Status, 1) << run.Err;
  // A set, so that the order in which two workers finish does not matter. It also folds repeated
  // findings in a file into one entry, which is why carriers.html has its reports counted
  // separately below.
  std::set<std::tuple<std::string, std::string, std::string, std::string>> found;
  std::map<std::string, std::vector<JsonReport>> byFile;
  for (const JsonReport& r : ParseJson(run.Out)) {
    found.insert({fs::path(r.File).filename().string(), r.Action, r.Name, r.Carrier});
    byFile[r.File].push_back(r);
  }
  // Each filtered document whose blocks are all script text is its input with every blanked block
  // turned into one blank (attribute carriers are checked in carrier_cases_test.cc).
  for (auto& [file, reports] : byFile) {
    if (std::any_of(reports.begin(), reports.end(), [](const JsonReport& r) { return r.Carrier != "script"; })) continue;
    std::string expected = Slurp(file);
    // The UTF-16LE example needs a two-byte space. The s suffix keeps the zero byte, which a plain
    // literal turned into a string would lose.
    std::string blank = fs::path(file).filename() == "utf16le.html" ? " \0"s : " "s;
    // Goes from the last report to the first, since offsets refer to the untouched input:
    // replacing 100 bytes with one would move whatever lies behind it by 99. This relies on a
    // file's reports coming in document order.
    for (auto r = reports.rbegin(); r != reports.rend(); ++r) {
      if (r->Action == "blanked") expected.replace(r->Offset, r->Length, blank);
    }
    EXPECT_EQ(Slurp(out / fs::path(file).filename()), expected) << file;
  }
  const std::set<std::tuple<std::string, std::string, std::string, std::string>> expected = {
      {"broken.html", "blanked", "ActiveXShell", "script"},
      {"carriers.html", "blanked", "ActiveXShell", "script"},
      {"carriers.html", "blanked", "ActiveXFileSystem", "data-url"},
      {"carriers.html", "blanked", "ActiveXShell", "event-handler"},
      {"carriers.html", "blanked", "ActiveXFileSystem", "javascript-url"},
      {"carriers.html", "blanked", "ActiveXShell", "javascript-url"},
      {"carriers.html", "blanked", "ActiveXShell", "srcdoc"},
      {"carriers.html", "blanked", "ActiveXShell", "svg-script"},
      {"carriers.html", "blanked", "ActiveXFileSystem", "script"},
      {"dropper.js", "blanked", "ActiveXShell", "script"},
      {"hostile.html", "blanked", "HeapSpraySled", "script"},
      {"hostile.html", "blanked", "HiddenIframeMarkup", "script"},
      {"large.html", "blanked", "HiddenIframeMarkup", "script"},
      {"packed.html", "blanked", "HexEncodedScript", "script"},
      {"utf16le.html", "blanked", "ActiveXFileSystem", "script"},
  };
  EXPECT_EQ(found, expected);
  // The set above has eight rows for this file, so one combination of name and carrier is reported
  // twice; the plain count catches a lost duplicate that the set cannot show.
  EXPECT_EQ(byFile[fs::path(ZEMA_EXAMPLES_DIR) / "carriers.html"].size(), 9u);
  // Documents without a finding are written to the output folder as well, byte for byte.
  for (const char* same : {"benign.html", "carriers-benign.html"})
    EXPECT_EQ(Slurp(out / same), Slurp(fs::path(ZEMA_EXAMPLES_DIR) / same)) << same;
  // A harmless block beside two hostile ones must survive, so blanking works per block and not per
  // page.
  EXPECT_NE(Slurp(out / "hostile.html").find("This script only counts visits"), std::string::npos);
  // The folder also holds the SDK examples' sources: documents without script blocks.
  EXPECT_NE(run.Err.find("zema-scan: 17 files, "), std::string::npos) << run.Err;
  // What comes out scans clean: every carrier was blanked where a browser reads it.
  run = RunTool({"--json", out.Path().string()});
  EXPECT_EQ(run.Status, 0) << run.Out;
}

// Checks the plain text report in full. With the present strings it reads "block at 137 (66 bytes)
// blanked", followed by the rule name and its category.
TEST(ScanTool, BlanksTheHostileBlockAndNothingElse) {
  TempDir dir;
  Page page = MakePage();
  std::string input = dir.Write("in/page.html", page.Text);
  auto run = RunTool({"-o", (dir / "out").string(), input});
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_EQ(Slurp(dir / "out" / "page.html"), page.Filtered);
  EXPECT_EQ(run.Out, input + ": block at " + std::to_string(page.HostileAt) + " (" +
                         std::to_string(kHostileScript.size()) + " bytes) blanked: ActiveXShell, category 302 (ActiveX)\n");
  // The page has three script elements but counts two blocks, because the vbscript one is not
  // taken as a block at all.
  EXPECT_NE(run.Err.find("1 file, 2 blocks, "), std::string::npos) << run.Err;
  EXPECT_EQ(Slurp(input), page.Text);  // without --in-place the input is left alone
}

// A rule's word inside a template literal reaches the scanner: as a template's whole text, as a chunk
// after a substitution, and after a quote inside a template, which must not open a string that hides
// the literals behind it.
TEST(ScanTool, FindsRuleWordsInsideTemplates) {
  TempDir dir;
  const std::string scripts[] = {
      "var o = new ActiveXObject(`WScript.Shell`);",
      "var o = new ActiveXObject(`${prefix}WScript.Shell`);",
      "var q = `\"`; var o = new ActiveXObject(\"WScript.Shell\");",
  };
  for (const std::string& script : scripts) {
    // The file name is the same in each round, so the trace is what tells which script a failure
    // belongs to.
    SCOPED_TRACE(script);
    const std::string input = dir.Write("template.js", script);
    auto run = RunTool({"--json", input});
    EXPECT_EQ(run.Status, 1) << run.Err;
    const std::vector<JsonReport> reports = ParseJson(run.Out);
    // ASSERT and not EXPECT, since reports[0] is read next. A failure here ends the whole test,
    // leaving the later scripts untried.
    ASSERT_EQ(reports.size(), 1u) << run.Out;
    EXPECT_EQ(reports[0].Action, "blanked");
    EXPECT_EQ(reports[0].Name, "ActiveXShell");
  }
}

// Shows how script removal, the exemption mask and the size policy combine. A block is either
// removed unseen or, where the mask exempts it, scanned like any other.
TEST(ScanTool, PolicyRemovalAndExemption) {
  TempDir dir;
  Page page = MakePage();
  // This script is 25015 bytes (13 + 25000 + 2), past the 20480 from which a block counts as too
  // large, and holds nothing a rule matches. It makes three JavaScript blocks with the two from
  // the page.
  std::string big = "<script>var table = [" + std::string(25000, '1') + "];</script>";
  std::string input = dir.Write("page.html", page.Text + big);
  struct Case {
    std::vector<std::string> Flags;
    int Status;
    std::vector<std::string> Actions;  // per report, in document order
  };
  // Mask 0x2 leaves these blocks subject to removal while mask 1 exempts them, so they are scanned
  // and only the hostile one is blanked. With scanning off and no removal asked for, nothing is
  // reported and the status is 0.
  const Case cases[] = {
      {{"--remove-scripts"}, 1, {"removed", "removed", "removed"}},  // the size limit does not apply
      {{"--remove-scripts", "--exempt-mask", "0x2"}, 1, {"removed", "removed", "removed"}},
      {{"--remove-scripts", "--exempt-mask", "1"}, 1, {"blanked"}},  // the large block is clean
      {{"--remove-scripts", "--exempt-mask", "1", "--too-large=pass"}, 1, {"blanked", "too-large"}},
      {{"--remove-scripts", "--no-scan"}, 1, {"removed", "removed", "removed"}},
      {{"--no-scan"}, 0, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.Flags;
    args.insert(args.end(), {"--json", "-o", (dir / "out").string(), input});
    auto run = RunTool(args);
    EXPECT_EQ(run.Status, c.Status) << testing::PrintToString(c.Flags) << run.Err;
    std::vector<std::string> actions;
    for (const JsonReport& r : ParseJson(run.Out)) {
      actions.push_back(r.Action);
      if (r.Action == "removed") {
        // A removal is a policy decision and not a rule match, so it has a category and label of
        // its own and an empty rule name.
        EXPECT_EQ(r.Category, 100);
        EXPECT_EQ(r.Label, "(Script)");
        EXPECT_EQ(r.Name, "");
      }
    }
    EXPECT_EQ(actions, c.Actions) << testing::PrintToString(c.Flags);
  }
  // Runs removal once more because the cases above left the output of their last run in the same
  // file. The expected text has one space in each of the three JavaScript blocks and the vbscript
  // block unchanged.
  auto run = RunTool({"--remove-scripts", "-o", (dir / "out").string(), input});
  EXPECT_EQ(Slurp(dir / "out" / "page.html"),
            "<html><head><script> </script></head>\n<body><p>before</p><script type=\"text/javascript\"> </script>"
            "<p>after &amp; more</p><script type=\"text/vbscript\">\"WScript.Shell\"</script></body></html>\n"
            "<script> </script>");
}

// Goes through both byte orders, each with a small and a padded script, and then repeats the check
// for an event handler attribute.
TEST(ScanTool, Utf16BlocksGetATwoByteBlank) {
  TempDir dir;
  Page page = MakePage();
  // The hostile block alone, and padded past the size limit (found in a window, blanked whole).
  const std::string padding = "/* " + std::string(12000, '.') + " */";
  for (bool large : {false, true}) {
    std::string text = page.Text;
    // The padding goes in at the start of the script, so the block's offset stays the same and
    // only its length grows.
    if (large) text.insert(static_cast<size_t>(page.HostileAt), padding);
    // With padding the script is 66 + 12006 = 12072 characters, below 20480, but 24144 bytes in
    // UTF-16. The Window check below thus also shows that the limit counts bytes and not
    // characters.
    const size_t scriptLength = kHostileScript.size() + (large ? padding.size() : 0);
    for (bool bigEndian : {false, true}) {
      std::string input = dir.Write(bigEndian ? "be.html" : "le.html", Utf16(text, bigEndian));
      auto run = RunTool({"--json", "-o", (dir / "out").string(), input});
      EXPECT_EQ(run.Status, 1) << run.Err;
      auto reports = ParseJson(run.Out);
      ASSERT_EQ(reports.size(), 1u) << run.Out << run.Err;
      // Offsets and lengths are bytes of the file as stored, mark included: 2 + 2 * 137 = 276, and
      // 132 bytes for the unpadded script.
      EXPECT_EQ(reports[0].Offset, 2 + 2 * page.HostileAt);
      EXPECT_EQ(reports[0].Length, static_cast<int>(2 * scriptLength));
      EXPECT_EQ(reports[0].Window >= 0, large);
      std::string expected = Utf16(text, bigEndian);
      expected.replace(reports[0].Offset, reports[0].Length, bigEndian ? "\0 "s : " \0"s);
      EXPECT_EQ(Slurp(dir / "out" / fs::path(input).filename()), expected);
    }
  }
  // Attribute carriers too: decoded through UTF-8, blanked and rebuilt in the page's own encoding.
  const std::string handler = "<p>x</p><b onclick=new&#32;ActiveXObject('WScript.Shell') id=a "
                              "title=\"<script>'WScript.Shell'</script>\">";
  // The blanked value gains quotes, because a lone space after onclick= would not be read as its
  // value.
  const std::string blanked = "<p>x</p><b onclick=\" \" id=a title=\"<script>'WScript.Shell'</script>\">";
  for (bool bigEndian : {false, true}) {
    std::string input = dir.Write("attr.html", Utf16(handler, bigEndian));
    auto run = RunTool({"-o", (dir / "out").string(), input});
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_EQ(Slurp(dir / "out" / "attr.html"), Utf16(blanked, bigEndian));
  }
}

// Scripts whose first bytes the plug-in would read as another width than the page's: each is found,
// and its blank is one space in the page's own encoding. The page's text is written with a marker
// "#" where the script's first character goes, given as bytes already in the page's encoding.
TEST(ScanTool, ScriptsAreReadInThePagesWidth) {
  TempDir dir;
  const std::string before = "<p>x</p><script>", after = "</script><p>y</p>";
  struct Case {
    const char* Name;
    std::string First;  // the script's first character, in the page's encoding
    int Page;           // 0 narrow, 1 UTF-16LE, 2 UTF-16BE
  };
  const Case cases[] = {
      {"legacy-ff-fe", "\xFF\xFE", 0},          // a legacy charset's two letters, not a mark
      {"legacy-fe-ff", "\xFE\xFF", 0},
      {"le-u2000", "\x00\x20"s, 1},            // a JavaScript blank, read big-endian by its bytes
      {"le-u2028", "\x28\x20"s, 1},            // a line separator, read as narrow bytes
      {"be-u2000", "\x20\x00"s, 2},
      {"le-mark-char", "\xFF\xFE"s, 1},         // U+FEFF as the script's first character
  };
  for (const Case& c : cases) {
    // Utf16 puts a mark in front of whatever it converts, so it is cut off here; otherwise each
    // piece joined below would bring its own mark into the middle of the page.
    auto encode = [&](const std::string& ascii) {
      return c.Page == 0 ? ascii : Utf16(ascii, c.Page == 2).substr(2);
    };
    const std::string mark = c.Page == 0 ? "" : c.Page == 1 ? "\xFF\xFE" : "\xFE\xFF";
    // First is joined as raw bytes and must not pass through encode, which would widen each of its
    // bytes into a character.
    const std::string page = mark + encode(before) + c.First + encode(kHostileScript + after);
    const std::string input = dir.Write(std::string(c.Name) + ".html", page);
    auto run = RunTool({"--json", "-o", (dir / "out").string(), input});
    EXPECT_EQ(run.Status, 1) << c.Name << run.Err;
    auto reports = ParseJson(run.Out);
    ASSERT_EQ(reports.size(), 1u) << c.Name << run.Out;
    EXPECT_EQ(reports[0].Name, "ActiveXShell") << c.Name;
    // The odd first character belongs to the script, so it disappears with the block, and a single
    // space in the page's width stands for both.
    EXPECT_EQ(Slurp(dir / "out" / (std::string(c.Name) + ".html")), mark + encode(before + " " + after)) << c.Name;
  }
  // A window of a too-large script that starts among NULs inside a string, with the payload only it holds.
  std::string script = "var pad = \"" + std::string(30000, '\0') + "\";" + kHostileScript;
  std::string input = dir.Write("nul-window.js", script);
  auto run = RunTool({"--json", "-o", (dir / "out").string(), input});
  EXPECT_EQ(run.Status, 1) << run.Err;
  auto reports = ParseJson(run.Out);
  ASSERT_EQ(reports.size(), 1u) << run.Out;
  // Above zero rather than merely present: the match must come from a window after the first.
  EXPECT_GT(reports[0].Window, 0);
  EXPECT_EQ(Slurp(dir / "out" / "nul-window.js"), " ");
}

// Under --remove-scripts a UTF-16 page stays UTF-16 of the right length: every script's text becomes
// one space of two bytes, and nothing after it shifts into other characters.
TEST(ScanTool, RemovalKeepsAUtf16PageWhole) {
  // The page's vbscript block keeps its text while the harmless onclick handler is blanked, since
  // removal goes by what is script and not by what a rule finds.
  TempDir dir;
  Page page = MakePage();
  const std::string removed = "<html><head><script> </script></head>\n<body><p>before</p><script type=\"text/javascript\"> "
                              "</script><p>after &amp; more</p><script type=\"text/vbscript\">\"WScript.Shell\"</script>"
                              "</body></html>\n<a onclick=\" \">x</a>";
  for (bool bigEndian : {false, true}) {
    // The added handler comes last in the page, so a blank of the wrong width earlier on would
    // garble it and the comparison would fail.
    const std::string input = dir.Write("page.html", Utf16(page.Text + "<a onclick=\"go()\">x</a>", bigEndian));
    auto run = RunTool({"--remove-scripts", "-o", (dir / "out").string(), input});
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_EQ(Slurp(dir / "out" / "page.html"), Utf16(removed, bigEndian)) << (bigEndian ? "BE" : "LE");
  }
}

// A benign script of about size bytes, one line as minified libraries are, with strings, quotes in
// comments and regular expressions all along it.
std::string LargeBenignScript(size_t size) {
  // The length is tested before each statement is added, so the text reaches size and overshoots
  // by less than one statement; size 0 gives an empty script. Each statement has an apostrophe in
  // a string, unpaired quotes in a comment, a quote in a regular expression and a division, so a
  // reader that mistakes one for another loses its place early on.
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    text += "var v" + std::to_string(i) + "=\"it's item " + std::to_string(i) + "\";/* the 'quote\" */" +
            "if(/a\"b/.test(v" + std::to_string(i) + "))n=n/2;";
  }
  return text;
}

TEST(ScanTool, TooLargeBlocksFollowThePolicy) {
  TempDir dir;
  const std::string iframe = "document.write(\"<iframe src='http://x.example.invalid/' width=0 height=0></iframe>\");";
  struct Input {
    const char* Name;
    std::string Text;
  };
  const std::string benign = LargeBenignScript(60000);
  // The first two files sit on either side of the limit: 66 + 2 + 20411 = 20479 bytes is still
  // scanned whole, while 20480 is too large. The others place the payload where a window might
  // miss it: at the very end, after a long comment, or after a long string.
  const Input inputs[] = {
      {"under.js", kHostileScript + "//" + std::string(20479 - kHostileScript.size() - 2, 'x')},
      {"at.js", kHostileScript + "//" + std::string(20480 - kHostileScript.size() - 2, 'x')},
      {"appended.js", benign + iframe},                                     // a library with a payload after it
      {"padded.js", "/*" + std::string(21000, '*') + " */" + kHostileScript},  // a long comment first
      {"in-string.js", "var pad = \"" + std::string(30000, 'p') + "\";" + kHostileScript + "//\""},
      {"benign.js", benign},
  };
  for (const Input& input : inputs) dir.Write("in/" + std::string(input.Name), input.Text);
  struct Case {
    const char* Policy;
    int Status;
    std::map<std::string, std::string> Found;  // file name: action and name
  };
  // Under windows, benign.js is absent because its windows hold no match. Under block it is
  // blanked for its size alone. Under pass the expected text ends in a space, since the report has
  // an action but no rule name.
  const Case cases[] = {
      {"windows", 1, {{"under.js", "blanked ActiveXShell"}, {"at.js", "blanked ActiveXShell"},
                      {"appended.js", "blanked HiddenIframeMarkup"}, {"padded.js", "blanked ActiveXShell"},
                      {"in-string.js", "blanked ActiveXShell"}}},
      {"block", 1, {{"under.js", "blanked ActiveXShell"}, {"at.js", "blanked zema.TooLarge"},
                    {"appended.js", "blanked zema.TooLarge"}, {"padded.js", "blanked zema.TooLarge"},
                    {"in-string.js", "blanked zema.TooLarge"}, {"benign.js", "blanked zema.TooLarge"}}},
      {"pass", 1, {{"under.js", "blanked ActiveXShell"}, {"at.js", "too-large "}, {"appended.js", "too-large "},
                   {"padded.js", "too-large "}, {"in-string.js", "too-large "}, {"benign.js", "too-large "}}},
  };
  for (const Case& c : cases) {
    // The policy is given as one argument with an equals sign here and as two separate arguments
    // after the loop, which covers both spellings.
    auto run = RunTool({"--json", "--too-large=" + std::string(c.Policy), "-o", (dir / c.Policy).string(),
                        (dir / "in").string()});
    EXPECT_EQ(run.Status, c.Status) << c.Policy << run.Err;
    std::map<std::string, std::string> found;
    for (const JsonReport& r : ParseJson(run.Out)) {
      // One entry per file is enough, as each input is a single script. A second report for the
      // same file would overwrite the first.
      found[fs::path(r.File).filename().string()] = r.Action + " " + r.Name;
      if (r.Name == "zema.TooLarge") {
        EXPECT_EQ(r.Category, 399);
      }
      // Found in a window: the whole block is blanked all the same.
      if (r.Window >= 0) {
        // The output is one space although only part of the script matched, because what lies
        // outside the window may depend on what was found in it.
        EXPECT_EQ(Slurp(dir / c.Policy / fs::path(r.File).filename()), " ");
      }
    }
    EXPECT_EQ(found, c.Found) << c.Policy;
    // The summary counts the blocks too large for the plug-in whatever the policy did.
    EXPECT_NE(run.Err.find(", 5 too large,"), std::string::npos) << run.Err;
  }
  // Without anything found, a too-large block under pass is no finding.
  auto run = RunTool({"--too-large", "pass", (dir / "in" / "benign.js").string()});
  // A too-large report under pass does not count as a finding for the exit status; the status 1 in
  // the pass row above comes from under.js.
  EXPECT_EQ(run.Status, 0) << run.Err;
  auto bad = RunTool({"--too-large=skip", (dir / "in" / "benign.js").string()});
  EXPECT_EQ(bad.Status, 2);
  EXPECT_NE(bad.Err.find("--too-large: expects windows, block or pass, not skip"), std::string::npos) << bad.Err;
}

TEST(ScanTool, InPlaceReplacesAtomically) {
  TempDir dir;
  Page page = MakePage();
  std::string input = dir.Write("site/page.html", page.Text);
  std::string clean = dir.Write("site/clean.html", "<script>" + kBenignScript + "</script>");
  ::chmod(input.c_str(), 0640);
  auto run = RunTool({"--in-place", (dir / "site").string()});
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_EQ(Slurp(input), page.Filtered);
  // The mode set above has to be carried over to the replacement, as a newly created file would
  // not have it by itself.
  EXPECT_EQ(fs::status(input).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Only the two documents may remain, so this also shows that no temporary file is left behind.
  EXPECT_EQ(Entries(dir / "site"), (std::vector<std::string>{"clean.html", "page.html"}));

  // The replacement cannot be written (the file size limit stops it): the original stays whole.
  std::string padded = page.Text + "<!--" + std::string(4000, '-') + "-->";
  // The first run has already blanked the page, so the hostile text is put back; without a finding
  // there would be nothing to write. The long comment keeps the filtered page above the 1024 bytes
  // allowed to the tool.
  dir.Write("site/page.html", padded);
  run = RunTool({"--in-place", input}, RunLimits{.Stdin = "", .FileSizeLimit = 1024});
  // The status is 2 although the page holds a hostile block: the failed write decides.
  EXPECT_EQ(run.Status, 2);
  EXPECT_NE(run.Err.find(input + ": cannot write the file"), std::string::npos) << run.Err;
  EXPECT_EQ(Slurp(input), padded);
  EXPECT_EQ(Entries(dir / "site"), (std::vector<std::string>{"clean.html", "page.html"}));

  if (::geteuid() != 0) {  // a read-only folder does not stop root
    ::chmod((dir / "site").c_str(), 0555);
    run = RunTool({"--in-place", input});
    EXPECT_EQ(run.Status, 2);
    EXPECT_NE(run.Err.find("cannot create a temporary file"), std::string::npos) << run.Err;
    EXPECT_EQ(Slurp(input), padded);
  }
}

// Scans the same tree with one and with eight workers and expects equal reports, whatever order
// the lines come in.
TEST(ScanTool, WorkerCountDoesNotChangeTheReport) {
  TempDir dir;
  Page page = MakePage();
  for (int i = 0; i < 48; ++i) {
    std::string name = "docs/" + std::to_string(i % 5) + "/doc" + std::to_string(i);
    // Of 48 documents, 12 are narrow pages, 12 are UTF-16 pages in alternating byte order, 12 are
    // scripts and 12 are harmless pages. A script is harmless when its number divides by 3 (6, 18,
    // 30, 42), which leaves 8 hostile ones and 12 + 12 + 8 = 32 reports.
    switch (i % 4) {
      case 0: dir.Write(name + ".html", page.Text); break;
      case 1: dir.Write(name + ".html", Utf16(page.Text, i % 8 == 1)); break;
      case 2: dir.Write(name + ".js", i % 3 ? kHostileScript : kBenignScript); break;
      default: dir.Write(name + ".html", "<p>" + std::to_string(i) + "<script>" + kBenignScript + "</script>"); break;
    }
  }
  auto one = RunTool({"--json", "-j", "1", (dir / "docs").string()});
  auto eight = RunTool({"--json", "-j", "8", (dir / "docs").string()});
  EXPECT_EQ(one.Status, 1) << one.Err;
  EXPECT_EQ(eight.Status, 1) << eight.Err;
  auto a = ParseJson(one.Out), b = ParseJson(eight.Out);
  // Sorting first keeps the test from depending on which worker finishes when. The comparison uses
  // Key(), so View and Window are not covered here.
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a.size(), 12u + 12u + 8u);
  EXPECT_EQ(a, b);
}

TEST(ScanTool, StandardInput) {
  Page page = MakePage();
  auto run = RunTool({"--json", "-"}, RunLimits{.Stdin = page.Text, .FileSizeLimit = 0});
  EXPECT_EQ(run.Status, 1) << run.Err;
  // Standard input is reported under the name "-". The initialiser stops after the rule name, so
  // the carrier is compared with its default, "script".
  EXPECT_EQ(ParseJson(run.Out),
            (std::vector<JsonReport>{{"-", page.HostileAt, static_cast<int>(kHostileScript.size()), "blanked", 302,
                                      "(ActiveX)", "ActiveXShell"}}));
  // Without a file name there is no extension to go by, so --js says that the input is a script
  // and not a page.
  run = RunTool({"--json", "--js", "-"}, RunLimits{.Stdin = kHostileScript, .FileSizeLimit = 0});
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_EQ(ParseJson(run.Out).size(), 1u);
}

// Only a format libmagic knows as binary is skipped (reported, counted, copied through, not an
// error); a page with NUL bytes in it is still a page that browsers run.
TEST(ScanTool, KnownBinaryFormatsAreSkippedAndPagesWithNulBytesScanned) {
  TempDir dir, out;
  // The s suffix is needed because the bytes include zeros, at which a plain literal would end.
  const std::string png = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1F\x15\xC4\x89"s;
  dir.Write("image.png", png);
  dir.Write("nul.html", "<p>\0\0</p><script>"s + kHostileScript + "</script>\0"s);
  auto run = RunTool({"-o", out.Path().string(), dir.Path().string()});
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_NE(run.Out.find("image.png: skipped: binary (image/png), not scanned\n"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("nul.html: block at "), std::string::npos) << run.Out;
  EXPECT_NE(run.Err.find(", 1 skipped"), std::string::npos) << run.Err;
  EXPECT_EQ(Slurp(out / "image.png"), png);
  // The zero bytes before and after the block are still there; only the script's text has changed.
  EXPECT_EQ(Slurp(out / "nul.html"), "<p>\0\0</p><script> </script>\0"s);
  run = RunTool({"--json", (dir / "image.png").string()});
  // A skipped file on its own is neither a finding nor an error, so the status is 0.
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, "{\"file\":" + ("\"" + (dir / "image.png").string() + "\"") +
                         ",\"skipped\":\"binary\",\"type\":\"image/png\"}\n");
  run = RunTool({"--verdicts", (dir / "image.png").string()});
  EXPECT_EQ(run.Out, (dir / "image.png").string() + ": skipped: binary (image/png), not scanned\n");
}

// Each limit against hostile documents has an option, and a report line when it is hit. A document
// over the size limit is not read past it, standard input included, and is an error.
TEST(ScanTool, LimitsAreReportedWhenHit) {
  TempDir dir;
  std::string nested;
  for (int i = 0; i < 40; ++i) nested += "<div>";
  const std::string deep = dir.Write("deep.html", nested + "<script>x()</script>");
  std::string attributes = "<p";
  for (int i = 0; i < 40; ++i) attributes += " a" + std::to_string(i) + "=1";
  // The handler is the 41st attribute, far behind the limit of 8 set below, and is written in
  // single quotes because the script uses double ones.
  const std::string wide = dir.Write("wide.html", attributes + " onclick='" + kHostileScript + "'>");
  // 5083 bytes in total (5000 + 8 + 66 + 9), chosen to lie between 4K = 4096 and 5K = 5120, so the
  // two sizes used below give opposite results.
  const std::string big = dir.Write("big.html", std::string(5000, ' ') + "<script>" + kHostileScript + "</script>");

  auto run = RunTool({"--max-depth", "16", deep});
  // Hitting the depth limit is only reported; it changes neither the status nor the fact that the
  // script inside is scanned.
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, deep + ": limit --max-depth: elements nested more than 16 deep: deeper ones are counted, their namespaces and scripts still followed\n");
  run = RunTool({"--json", "--max-depth", "16", deep});
  EXPECT_EQ(run.Out, "{\"file\":\"" + deep + "\",\"limit\":\"max-depth\",\"value\":16}\n");

  run = RunTool({"--max-attributes", "8", wide});
  EXPECT_EQ(run.Status, 1) << run.Err;  // the handler is past the limit: still a carrier
  // Only the first line is compared; the report of the blanked handler follows it.
  EXPECT_EQ(run.Out.substr(0, run.Out.find('\n') + 1),
            wide + ": limit --max-attributes: a tag with more than 8 attributes: the rest are ignored but for handlers and URLs\n");
  EXPECT_EQ(RunTool({wide}).Status, 1);

  for (bool stdinInput : {false, true}) {
    run = stdinInput ? RunTool({"--max-size", "4K", "-"}, RunLimits{.Stdin = Slurp(big), .FileSizeLimit = 0})
                     : RunTool({"--max-size", "4K", big});
    EXPECT_EQ(run.Status, 2) << run.Err;
    EXPECT_NE(run.Err.find(std::string(stdinInput ? "-" : big) + ": limit --max-size: larger than 4096 bytes: not scanned"),
              std::string::npos) << run.Err;
    EXPECT_EQ(run.Out, "");
  }
  EXPECT_EQ(RunTool({"--max-size", "5K", big}).Status, 1);
  // The document holds a finding, so an accepted value would end in status 1 if it were large
  // enough. Status 2 for each of these shows that the value itself was refused.
  for (const char* bad : {"0", "2G", "1T", "x", "-1"}) EXPECT_EQ(RunTool({"--max-size", bad, big}).Status, 2) << bad;
}

TEST(ScanTool, TraceShowsThePluginsLines) {
  TempDir dir;
  std::string input = dir.Write("le.html", Utf16(MakePage().Text, false));
  auto run = RunTool({"--trace", input});
  EXPECT_EQ(run.Status, 1) << run.Err;
  // The host hands a UTF-16 page's scripts over with the page's mark, which the plug-in then drops.
  EXPECT_NE(run.Err.find("trace: " + input + ": BOM found: little endian"), std::string::npos) << run.Err;
}

// What the tool writes to standard error when that is a terminal (standard output discarded).
std::string RunOnTerminal(std::vector<std::string> args) {
  std::string tool = (zema::host::tests::InstalledPrefix() / "bin" / "zema-scan").string();
  // These pointers lead into tool and args, so both must stay alive and unchanged until execv.
  // args is taken by value to have writable strings, and execv needs the null pointer at the end.
  std::vector<char*> argv{tool.data()};
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int master = -1;
  // Forks with a new pseudo-terminal as the child's standard input, output and error. The parent
  // gets the other end in master.
  pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (child == 0) {
    // Standard output goes to /dev/null in the child, so whatever arrives at master was written to
    // standard error.
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::execv(tool.c_str(), argv.data());
    ::_exit(127);
  }
  std::string seen;
  char buffer[4096];
  // Reads until 0 or an error. On Linux the read fails with EIO once the child has closed its
  // side, so a negative result is the normal end here. Reading comes before waitpid, because a
  // child with a full terminal buffer would wait for a reader and not exit.
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<size_t>(n));
  ::close(master);
  ::waitpid(child, nullptr, 0);
  return seen;
}

TEST(ScanTool, ProgressBarOnlyOnATerminal) {
  TempDir dir;
  for (int i = 0; i < 3; ++i) dir.Write("p" + std::to_string(i) + ".html", MakePage().Text);
  std::string terminal = RunOnTerminal({"-j", "1", dir.Path().string()});
  EXPECT_NE(terminal.find("] 3/3 files"), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("zema-scan: 3 files, "), std::string::npos) << terminal;
  auto run = RunTool({"-j", "1", dir.Path().string()});
  // RunTool's standard error is not a terminal here, so not even the bar's opening bracket may
  // show up.
  EXPECT_EQ(run.Err.find('['), std::string::npos) << run.Err;
}

TEST(ScanTool, BadInputGetsOneClearErrorAndNoOutput) {
  TempDir dir;
  std::string page = dir.Write("page.html", MakePage().Text);
  std::string broken = dir.Write("broken.yar", "rule Broken {\n  strings: $a = \"x\"\n  condition: $b\n}\n");
  std::string empty = dir.Write("empty.yar", "");
  std::string notPlugin = dir.Write("libfake.so", "not a library");
  struct Case {
    std::vector<std::string> Args;
    std::vector<std::string> Expected;  // in the message
  };
  // Each row has one mistake and the parts its message must contain. The broken rules file is
  // tried with the default worker count and with a single worker, and both must give the same
  // message.
  const Case cases[] = {
      {{(dir / "missing.html").string()}, {"missing.html: no such file or folder"}},
      {{"--plugin", notPlugin, page}, {notPlugin + ": cannot load the plug-in"}},
      {{"--plugin", (dir / "none.so").string(), page}, {"none.so: cannot load the plug-in"}},
      {{"--rules", broken, page}, {broken + ":", "undefined string \"$b\""}},
      {{"-j", "1", "--rules", broken, page}, {broken + ":", "undefined string \"$b\""}},
      {{"--rules", empty, page}, {empty + ":1: the file defines no rule"}},
      {{"--rules", (dir / "none.yar").string(), page}, {"none.yar: cannot open the rules file"}},
      {{"--bogus", page}, {"unknown option --bogus"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.Args;
    // The output option goes in front of each command line so that the check on the folder below
    // has something to look at.
    args.insert(args.begin(), {"-o", (dir / "out").string()});
    auto run = RunTool(args);
    EXPECT_EQ(run.Status, 2) << c.Expected[0];
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(run.Err.rfind("zema-scan: ", 0), 0u) << run.Err;
    for (const std::string& part : c.Expected) EXPECT_NE(run.Err.find(part), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_TRUE(!fs::exists(dir / "out") || fs::is_empty(dir / "out")) << c.Expected[0];
  }
  // The rules compile while the operands are walked; a command line that cannot be carried out is
  // still the one error.
  auto twice = RunTool({"--rules", broken, "-", "-"});
  EXPECT_EQ(twice.Status, 2);
  EXPECT_NE(twice.Err.find("standard input can be read only once"), std::string::npos) << twice.Err;
  EXPECT_EQ(twice.Err.find("undefined string"), std::string::npos) << twice.Err;
}

}  // namespace

namespace {

// A folder of documents for the reporting tests: one hostile, one clean, one that is an error (over
// the size limit these tests run with; a binary file is skipped, not an error).
struct Mixed {
  // Must be declared before the paths: members are initialised in declaration order, and each path
  // below is the result of writing into this folder.
  TempDir Dir;
  std::string Hostile = Dir.Write("in/hostile.js", kHostileScript);
  std::string Clean = Dir.Write("in/clean.js", kBenignScript);
  std::string TooBig = Dir.Write("in/too-big.html", std::string(2000, ' '));
};
// Belongs with the message below, which spells the same limit as 1024 bytes, and with the 2000
// spaces in Mixed. The other documents stay well under it.
constexpr const char* kSizeLimit = "1K";
const std::string kTooBigCause = "limit --max-size: larger than 1024 bytes: not scanned";

TEST(ScanTool, ExitStatusFindingsOutweighErrors) {
  Mixed m;
  struct Case {
    std::vector<std::string> Paths;
    int Status;
  };
  // A missing operand is an error for it alone: the operands after it are scanned.
  const std::string missing = (m.Dir / "in" / "missing.html").string();
  // One finding makes the status 1 even when another operand fails; an error without any finding
  // gives 2, also beside a clean document.
  const Case cases[] = {
      {{m.Hostile}, 1}, {{m.Hostile, m.TooBig}, 1}, {{m.TooBig}, 2},         {{m.Clean}, 0},
      {{m.Clean, m.TooBig}, 2}, {{missing, m.Hostile}, 1}, {{missing, m.Clean}, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.Paths;
    args.insert(args.begin(), {"--max-size", kSizeLimit});
    auto run = RunTool(args);
    EXPECT_EQ(run.Status, c.Status) << testing::PrintToString(c.Paths) << run.Err;
    if (c.Paths[0] != missing) continue;
    EXPECT_NE(run.Err.find("zema-scan: " + missing + ": no such file or folder\n"), std::string::npos) << run.Err;
    // The missing operand is not part of the file count, so only the one that was scanned appears.
    EXPECT_NE(run.Err.find("zema-scan: 1 file, "), std::string::npos) << run.Err;
  }
}

TEST(ScanTool, ErrorsAreJsonLinesAndCounted) {
  Mixed m;
  auto run = RunTool({"--json", "-j1", "--max-size", kSizeLimit, (m.Dir / "in").string()});
  EXPECT_EQ(run.Status, 1) << run.Err;
  std::vector<JsonObject> lines = ParseJsonLines(run.Out);
  // With one worker the lines come in a fixed order. The clean script adds none, so the second
  // line is already the oversized document's error.
  ASSERT_EQ(lines.size(), 2u) << run.Out;
  // The whole object is compared, so an extra key fails as well; a block scanned in one piece
  // carries no "window" key.
  EXPECT_EQ(lines[0], (JsonObject{{"file", m.Hostile}, {"offset", "0"}, {"length", std::to_string(kHostileScript.size())},
                                   {"action", "blanked"}, {"category", "302"}, {"label", "(ActiveX)"},
                                   {"name", "ActiveXShell"}, {"view", "raw"}, {"carrier", "script"}}));
  EXPECT_EQ(lines[1], (JsonObject{{"file", m.TooBig}, {"error", kTooBigCause}}));
  // The oversized document is left out of the file count and shows up only as the error.
  EXPECT_NE(run.Err.find("2 files, 2 blocks, "), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find(", 1 error\n"), std::string::npos) << run.Err;

  // An error before any file is read is a JSON line too.
  std::string broken = m.Dir.Write("broken.yar", "rule Broken { condition: $b }\n");
  run = RunTool({"--json", "--rules", broken, m.Hostile});
  EXPECT_EQ(run.Status, 2);
  lines = ParseJsonLines(run.Out);
  ASSERT_EQ(lines.size(), 1u) << run.Out;
  EXPECT_NE(lines[0]["error"].find(broken + ":1: undefined string \"$b\""), std::string::npos) << run.Out;
}

TEST(ScanTool, VerdictsAndLog) {
  Mixed m;
  // The log lies beside the scanned folder and not in it, so the run does not pick up its own log
  // as a document.
  std::string log = (m.Dir / "scan.log").string();
  std::string policyLine = m.Dir.Write("in/page.html", MakePage().Text);
  auto run = RunTool({"--verdicts", "--log", log, "-j", "1", "--max-size", kSizeLimit, (m.Dir / "in").string()});
  EXPECT_EQ(run.Status, 1) << run.Err;
  const std::string verdicts = m.Clean + ": OK\n" + m.Hostile + ": FOUND ActiveXShell\n" + policyLine +
                               ": FOUND ActiveXShell\n" + m.TooBig + ": ERROR " + kTooBigCause + "\n";
  EXPECT_EQ(run.Out, verdicts);
  // Uses the same log as the first run, which must be added to and not overwritten. A removed
  // script has no rule name, so the verdict shows the label instead.
  run = RunTool({"--verdicts", "--remove-scripts", "--log", log, m.Clean});
  EXPECT_EQ(run.Out, m.Clean + ": FOUND (Script)\n");
  // The log holds both runs in order: report lines, messages and summaries.
  std::string text = Slurp(log);
  std::istringstream expected(verdicts);
  for (std::string line; std::getline(expected, line);) EXPECT_NE(text.find(line + "\n"), std::string::npos) << line;
  EXPECT_NE(text.find("zema-scan: " + m.TooBig + ": " + kTooBigCause), std::string::npos) << text;
  EXPECT_NE(text.find("zema-scan: 3 files, "), std::string::npos) << text;
  // Compares positions in the log: the second run's verdict has to stand behind the first run's
  // summary.
  EXPECT_GT(text.find(m.Clean + ": FOUND (Script)\n"), text.find("zema-scan: 3 files, ")) << text;

  auto bad = RunTool({"--log", (m.Dir / "none" / "x.log").string(), m.Clean});
  EXPECT_EQ(bad.Status, 2);
  EXPECT_NE(bad.Err.find("x.log: cannot open the log"), std::string::npos) << bad.Err;
}

// Readings that overlap (a select read by the current and the older rules, an SVG script's CDATA
// hiding an end tag from one of them): writing the longer carrier's edit takes the other reading's end
// tag with it, and the text after it would become script in the page as filtered. That page is read
// again, so nothing of it runs unscanned in either reading.
TEST(ScanTool, APageReshapedByItsEditsIsReadAgain) {
  TempDir dir;
  // Lies outside the script element in the page as written and becomes script text only once the
  // edit has taken the end tag away.
  const std::string tail = "new ActiveXObject(\"WScript.Shell\")";
  struct Case {
    std::string Page;
    std::vector<std::string> Flags;
    std::string Filtered;
  };
  // The first page is edited because of removal and the second because a rule matches inside the
  // CDATA section. Both must end right after the open script tag and one space, with the trailing
  // text gone.
  const Case cases[] = {
      {"<select><svg><script><![CDATA[ a </script> ]]></p>" + tail, {"--remove-scripts"}, "<select><svg><script> "},
      {"<select><svg><script><![CDATA[ \"WScript.Shell\" </script> ]]></p>" + tail, {},
       "<select><svg><script> "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.Flags;
    args.insert(args.end(), {"-o", "-", dir.Write("page.html", c.Page)});
    auto run = RunTool(args);
    EXPECT_EQ(run.Status, 1) << c.Page << run.Err;
    EXPECT_EQ(run.Out, c.Filtered) << c.Page;
  }
}

TEST(ScanTool, FilteredDocumentToStandardOutput) {
  Mixed m;
  Page page = MakePage();
  std::string input = m.Dir.Write("page.html", page.Text);
  auto run = RunTool({"-o", "-", input});
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_EQ(run.Out, page.Filtered);
  // Standard output is taken by the document itself, so the reports move to standard error.
  EXPECT_NE(run.Err.find(input + ": block at "), std::string::npos) << "reports go to standard error: " << run.Err;
  run = RunTool({"-o", "-", "--js", "-"}, RunLimits{.Stdin = kBenignScript, .FileSizeLimit = 0});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, kBenignScript);  // a pipe filter passes a clean document through unchanged

  struct Case {
    std::vector<std::string> Args;
    std::string Expected;
  };
  // In both cases standard output must stay empty, so that a pipe does not receive part of a
  // result along with an error status.
  const Case cases[] = {
      {{"-o", "-", m.Clean, m.Hostile}, "-o -: standard output takes exactly one document, not 2"},
      {{"--max-size", kSizeLimit, "-o", "-", m.TooBig}, kTooBigCause},
  };
  for (const Case& c : cases) {
    run = RunTool(c.Args);
    EXPECT_EQ(run.Status, 2) << c.Expected;
    EXPECT_EQ(run.Out, "") << c.Expected;
    EXPECT_NE(run.Err.find(c.Expected), std::string::npos) << run.Err;
  }
}

TEST(ScanTool, VersionAndWorkerCountSpelling) {
  auto run = RunTool({"--version"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  std::istringstream lines(run.Out);
  std::string tool, plugin, engine;
  // The comma operator makes the three reads happen from left to right. The tool's, plug-in's and
  // rule engine's lines are expected in that order.
  std::getline(lines, tool), std::getline(lines, plugin), std::getline(lines, engine);
  EXPECT_EQ(tool, "zema-scan " ZEMA_VERSION_STRING);
  EXPECT_EQ(plugin.rfind("plug-in " ZEMA_VERSION_STRING " (", 0), 0u) << plugin;
  EXPECT_EQ(engine.rfind("rule engine YARA ", 0), 0u) << engine;

  Mixed m;
  // Both spellings of the worker count must reach a normal scan, which ends in status 1 because of
  // the hostile script.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-j1", m.Hostile},
                                               std::vector<std::string>{"-j", "1", m.Hostile}}) {
    EXPECT_EQ(RunTool(args).Status, 1) << args[0];
  }
  run = RunTool({"-j0", m.Hostile});
  EXPECT_EQ(run.Status, 2);
  EXPECT_NE(run.Err.find("-j: not a worker count from 1 to 4096: 0"), std::string::npos) << run.Err;
}

TEST(ScanTool, FileNamesAreEscapedInTextAndWholeInJson) {
  TempDir dir;
  struct Case {
    std::string Name, Text, JsonBytes;
  };
  // JsonBytes is empty where the name is valid UTF-8 and JSON can hold it as it is. When adding
  // rows, mind that a \x escape swallows any hex digits that follow it; here "t" and "." end them.
  const Case cases[] = {
      {"forged\nzema-scan: 0 files.js", "forged\\nzema-scan: 0 files.js", ""},
      {"bell\x07tab\t.js", "bell\\x07tab\\t.js", ""},
      {"latin1-\xE9.js", "latin1-\\xe9.js", ToHexString("latin1-\xE9.js")},
      {"utf8-\xC3\xA9.js", "utf8-\xC3\xA9.js", ""},
  };
  for (const Case& c : cases) {
    // Starts each name with an empty folder, so only the current file is in it.
    fs::remove_all(dir / "in");
    std::string path = dir.Write("in/" + c.Name, kHostileScript);
    std::string root = (dir / "in").string() + "/";
    auto text = RunTool({path});
    EXPECT_EQ(text.Out.substr(0, text.Out.find(": block at ")), root + c.Text) << c.Text;
    // Exactly one line break in the output means that the one in the first name did not start a
    // line which looks like the tool's own.
    EXPECT_EQ(std::count(text.Out.begin(), text.Out.end(), '\n'), 1) << c.Text;
    auto verdict = RunTool({"--verdicts", path});
    EXPECT_EQ(verdict.Out, root + c.Text + ": FOUND ActiveXShell\n");
    auto json = RunTool({"--json", path});
    std::vector<JsonObject> lines = ParseJsonLines(json.Out);
    ASSERT_EQ(lines.size(), 1u) << json.Out;
    if (c.JsonBytes.empty()) {
      EXPECT_EQ(lines[0]["file"], path);
      EXPECT_FALSE(lines[0].count("file_bytes"));
    } else {
      // The bytes cover the full path, so the folder part is converted to hex as well. This key
      // replaces nothing in the other rows, where it must be absent.
      EXPECT_EQ(lines[0]["file_bytes"], ToHexString(root) + c.JsonBytes);
    }
  }
}

}  // namespace

namespace {

TEST(ScanTool, RuleWarningsOnlyWhenTheRunGoesOn) {
  TempDir dir;
  // A one-byte pattern makes YARA warn that scanning may be slow. The harmless script contains no
  // zero byte, so the rule does not match and the first case ends in status 0.
  std::string slow = dir.Write("slow.yar", "rule Slow { strings: $a = { 00 } condition: $a }\n");
  std::string broken = dir.Write("broken.yar", "rule Broken { condition: $zz }\n");
  std::string input = dir.Write("clean.js", kBenignScript);
  const std::string warning = slow + ":1: warning: string \"$a\" may slow down scanning";
  struct Case {
    std::vector<std::string> Args;
    int Status;
    bool Warned;
  };
  // When a second rules file is broken, only its error should be seen and the first file's warning
  // is held back, unless --warnings asks for it.
  const Case cases[] = {
      {{"--rules", slow, input}, 0, true},
      {{"--rules", slow, "--rules", broken, input}, 2, false},
      {{"--warnings", "--rules", slow, "--rules", broken, input}, 2, true},
  };
  for (const Case& c : cases) {
    auto run = RunTool(c.Args);
    EXPECT_EQ(run.Status, c.Status) << run.Err;
    EXPECT_EQ(run.Err.find(warning) != std::string::npos, c.Warned) << run.Err;
  }
}

}  // namespace

namespace {

TEST(ScanTool, DecodedAndJoinedViewsCatchTheEvasions) {
  TempDir dir;
  struct Case {
    const char* Script;
    std::string Found;  // "NAME VIEW", empty for a benign twin
  };
  const Case cases[] = {
      {"var s = new ActiveXObject(\"WScript\\x2eShell\"); s.Run(c);", "ActiveXShell decoded"},
      {"var s = new ActiveXObject(\"\\u0057Script.Shell\"); s.Run(c);", "ActiveXShell decoded"},
      {"var s = new ActiveXObject(\"WScr\" + \"ipt.Shell\"); s.Run(c);", "ActiveXShell joined"},
      {"var s = new ActiveXObject(\"ADODB.Stream\"); s[\"SaveToFile\"](p, 2);", "ActiveXStreamDropper joined"},
      {"var s = new ActiveXObject(\"WScript.Shell\");", "ActiveXShell raw"},
      {"var s = new ActiveXObject(\"WScript\\x2dShell\"); s.Run(c);", ""},
      {"var s = new ActiveXObject(\"ADODB.Stream\"); s.Open();", ""},
      {"var a = \"WScr\", b = \"pt.Shell\"; log(a + b);", ""},
  };
  for (const Case& c : cases) {
    std::string input = dir.Write("evasion.js", c.Script);
    auto run = RunTool({"--json", input});
    std::vector<JsonReport> reports = ParseJson(run.Out);
    std::string found = reports.empty() ? "" : reports[0].Name + " " + reports[0].View;
    EXPECT_EQ(found, c.Found) << c.Script;
    EXPECT_EQ(run.Status, c.Found.empty() ? 0 : 1) << c.Script << run.Err;
  }
}

}  // namespace

namespace {

std::string Attribute(const std::string& path, const char* name) {
  char value[64];
  // The value comes back without a terminating zero, so the returned length has to be used. A
  // missing attribute and one longer than the buffer both give -1, which the caller sees as an
  // empty string.
  ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? "" : std::string(value, static_cast<size_t>(n));
}

TEST(ScanTool, InPlaceKeepsOwnerModeAndAttributes) {
  TempDir dir;
  Page page = MakePage();
  std::string input = dir.Write("site/page.html", page.Text);
  ::chmod(input.c_str(), 0640);
  const bool root = ::geteuid() == 0;
  // CI runs as root: the file belongs to another user, as a web server's files do.
  if (root) {
    // Only root may give a file away, so the owner checks below run under the same condition.
    ASSERT_EQ(::chown(input.c_str(), 65534, 65534), 0);
  }
  // Some file systems refuse user attributes; the result is remembered so that the later check is
  // left out there. The 4 is the length of "kept" without its terminating zero.
  const bool attributes = ::setxattr(input.c_str(), "user.zema-test", "kept", 4, 0) == 0;
  auto run = RunTool({"--in-place", input});
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_EQ(Slurp(input), page.Filtered);
  struct stat info;
  ASSERT_EQ(::stat(input.c_str(), &info), 0);
  // The mask takes in the set-user-ID, set-group-ID and sticky bits too, so a replacement that
  // gained one of them would fail.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
  }
  if (attributes) {
    EXPECT_EQ(Attribute(input, "user.zema-test"), "kept");
  }
  EXPECT_EQ(run.Err.find("warning"), std::string::npos) << run.Err;
  EXPECT_EQ(Entries(dir / "site"), std::vector<std::string>{"page.html"});
}

TEST(ScanTool, InPlaceRefusesLinksUnlessAsked) {
  TempDir dir;
  Page page = MakePage();
  struct Case {
    const char* Name;
    std::vector<std::string> Flags;
    int Status;
    bool Replaced;
    const char* Message;
  };
  const Case cases[] = {
      {"symlink", {}, 2, false, "a symbolic link, not replaced"},
      {"symlink", {"--follow-symlinks"}, 1, true, ""},
      {"hardlink", {}, 2, false, "has 2 hard links, not replaced"},
      {"hardlink", {"--break-hardlinks"}, 1, true, ""},
  };
  for (const Case& c : cases) {
    // Clears the folder for each case: creating a link fails when the name is taken, and the page
    // must be hostile again after a case that replaced it.
    fs::remove_all(dir / "site");
    std::string target = dir.Write("site/target.html", page.Text);
    std::string link = (dir / "site" / "link.html").string();
    bool symlink = std::string(c.Name) == "symlink";
    // The link's target is relative and resolved from the link's own folder, so it means
    // site/target.html whatever the working directory is.
    if (symlink) fs::create_symlink("target.html", link);
    else fs::create_hard_link(target, link);
    std::vector<std::string> args = c.Flags;
    args.insert(args.end(), {"--in-place", link});
    auto run = RunTool(args);
    std::string label = std::string(c.Name) + " " + testing::PrintToString(c.Flags);
    EXPECT_EQ(run.Status, c.Status) << label << run.Err;
    // An empty message is found in any text, so this line checks something only in the two rows
    // that refuse.
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << label << run.Err;
    EXPECT_EQ(Slurp(link), c.Replaced ? page.Filtered : page.Text) << label;
    if (symlink) {
      EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link: " << label;
      EXPECT_EQ(Slurp(target), c.Replaced ? page.Filtered : page.Text) << label;
    } else {
      // The replacement takes over one name only, so the other one goes on pointing at the old
      // file and its content, whether the tool refused or went ahead.
      EXPECT_EQ(Slurp(target), page.Text) << "the other name keeps the old content: " << label;
    }
  }
  auto bad = RunTool({"--follow-symlinks", (dir / "site" / "target.html").string()});
  EXPECT_EQ(bad.Status, 2);
  EXPECT_NE(bad.Err.find("--follow-symlinks needs --in-place"), std::string::npos) << bad.Err;
}

}  // namespace

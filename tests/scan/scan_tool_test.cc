// End-to-end runs of the installed zema-scan with the real plug-in and the bundled rules, on the
// bundled examples and on generated documents: exit status, report lines, filtered documents byte
// for byte, policy, UTF-16, size limit, in-place replacement and bad input.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <set>
#include <tuple>

#include "run_tool.h"
#include "test_files.h"

namespace fs = std::filesystem;
using namespace std::string_literals;
using zema::host::tests::RunLimits;
using zema::host::tests::RunTool;
using zema::host::tests::Entries;
using zema::host::tests::Slurp;
using zema::host::tests::TempDir;

namespace {

struct JsonReport {
  std::string File;
  int Offset = 0, Length = 0;
  std::string Action;
  int Category = 0;
  std::string Label, Name;
  auto Key() const { return std::tie(File, Offset, Length, Action, Category, Label, Name); }
  bool operator<(const JsonReport& other) const { return Key() < other.Key(); }
  bool operator==(const JsonReport& other) const { return Key() == other.Key(); }
};

// Reads `"key":` and a value (a string without escapes, or a number) from the front of text.
bool TakeField(std::string_view& text, const std::string& key, std::string& value) {
  std::string head = "\"" + key + "\":";
  if (text.substr(0, head.size()) != head) return false;
  text.remove_prefix(head.size());
  size_t end;
  if (!text.empty() && text[0] == '"') {
    end = text.find('"', 1);
    if (end == std::string_view::npos) return false;
    value = text.substr(1, end - 1);
    ++end;
  } else {
    end = text.find_first_of(",}");
    value = text.substr(0, end);
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return false;
  }
  text.remove_prefix(end);
  if (!text.empty() && text[0] == ',') text.remove_prefix(1);
  return true;
}

std::vector<JsonReport> ParseJson(const std::string& out) {
  std::vector<JsonReport> reports;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::string_view text(line);
    std::string f[7];
    const char* keys[] = {"file", "offset", "length", "action", "category", "label", "name"};
    bool ok = text.size() > 2 && text.front() == '{' && text.back() == '}';
    text = text.substr(1);
    for (int k = 0; ok && k < 7; ++k) ok = TakeField(text, keys[k], f[k]);
    ok = ok && text == "}" && (f[3] == "removed" || f[3] == "blanked" || f[3] == "too-large");
    EXPECT_TRUE(ok) << "not a report line: " << line;
    if (ok) reports.push_back({f[0], std::stoi(f[1]), std::stoi(f[2]), f[3], std::stoi(f[4]), f[5], f[6]});
  }
  return reports;
}

const std::string kHostileScript = "var shell = new ActiveXObject(\"WScript.Shell\"); shell.Run(\"calc\");";
const std::string kBenignScript = "var greeting = \"hello\"; document.title = greeting;";

// A page of three blocks (benign, hostile, not JavaScript) and the page as it must come out.
struct Page {
  std::string Text, Filtered;
  int HostileAt;
};
Page MakePage() {
  std::string head = "<html><head><script>" + kBenignScript + "</script></head>\n<body><p>before</p><script type=\"text/javascript\">";
  std::string tail = "</script><p>after &amp; more</p><script type=\"text/vbscript\">\"WScript.Shell\"</script></body></html>\n";
  return {head + kHostileScript + tail, head + " " + tail, static_cast<int>(head.size())};
}

std::string Utf16(const std::string& ascii, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF"s : "\xFF\xFE"s;
  for (char c : ascii) {
    out += bigEndian ? '\0' : c;
    out += bigEndian ? c : '\0';
  }
  return out;
}

TEST(ScanTool, BundledExamples) {
  TempDir out;
  auto run = RunTool({"--json", "-j", "2", "-o", out.Path().string(), ZEMA_EXAMPLES_DIR});
  EXPECT_EQ(run.Status, 1) << run.Err;
  std::set<std::tuple<std::string, std::string, std::string>> found;
  std::map<std::string, std::vector<JsonReport>> byFile;
  for (const JsonReport& r : ParseJson(run.Out)) {
    found.insert({fs::path(r.File).filename().string(), r.Action, r.Name});
    byFile[r.File].push_back(r);
  }
  // Each filtered document is its input with every blanked block turned into one blank.
  for (auto& [file, reports] : byFile) {
    std::string expected = Slurp(file);
    std::string blank = fs::path(file).filename() == "utf16le.html" ? " \0"s : " "s;
    for (auto r = reports.rbegin(); r != reports.rend(); ++r) {
      if (r->Action == "blanked") expected.replace(r->Offset, r->Length, blank);
    }
    EXPECT_EQ(Slurp(out / fs::path(file).filename()), expected) << file;
  }
  const std::set<std::tuple<std::string, std::string, std::string>> expected = {
      {"broken.html", "blanked", "ActiveXShell"},        {"dropper.js", "blanked", "ActiveXShell"},
      {"hostile.html", "blanked", "HeapSpraySled"},      {"hostile.html", "blanked", "HiddenIframeMarkup"},
      {"large.html", "too-large", ""},                   {"packed.html", "blanked", "HexEncodedScript"},
      {"utf16le.html", "blanked", "ActiveXFileSystem"},
  };
  EXPECT_EQ(found, expected);
  EXPECT_EQ(Slurp(out / "benign.html"), Slurp(fs::path(ZEMA_EXAMPLES_DIR) / "benign.html"));
  EXPECT_EQ(Slurp(out / "large.html"), Slurp(fs::path(ZEMA_EXAMPLES_DIR) / "large.html"));
  EXPECT_NE(Slurp(out / "hostile.html").find("This script only counts visits"), std::string::npos);
  // The folder also holds the SDK examples' sources: documents without script blocks.
  EXPECT_NE(run.Err.find("zema-scan: 15 files, "), std::string::npos) << run.Err;
}

TEST(ScanTool, BlanksTheHostileBlockAndNothingElse) {
  TempDir dir;
  Page page = MakePage();
  std::string input = dir.Write("in/page.html", page.Text);
  auto run = RunTool({"-o", (dir / "out").string(), input});
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_EQ(Slurp(dir / "out" / "page.html"), page.Filtered);
  EXPECT_EQ(run.Out, input + ": block at " + std::to_string(page.HostileAt) + " (" +
                         std::to_string(kHostileScript.size()) + " bytes) blanked: ActiveXShell, category 302 (ActiveX)\n");
  EXPECT_NE(run.Err.find("1 file, 2 blocks, "), std::string::npos) << run.Err;
  EXPECT_EQ(Slurp(input), page.Text);  // without --in-place the input is left alone
}

TEST(ScanTool, PolicyRemovalAndExemption) {
  TempDir dir;
  Page page = MakePage();
  std::string big = "<script>var table = [" + std::string(25000, '1') + "];</script>";
  std::string input = dir.Write("page.html", page.Text + big);
  struct Case {
    std::vector<std::string> Flags;
    int Status;
    std::vector<std::string> Actions;  // per report, in document order
  };
  const Case cases[] = {
      {{"--remove-scripts"}, 1, {"removed", "removed", "removed"}},  // the size limit does not apply
      {{"--remove-scripts", "--exempt-mask", "0x2"}, 1, {"removed", "removed", "removed"}},
      {{"--remove-scripts", "--exempt-mask", "1"}, 1, {"blanked", "too-large"}},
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
        EXPECT_EQ(r.Category, 100);
        EXPECT_EQ(r.Label, "(Script)");
        EXPECT_EQ(r.Name, "");
      }
    }
    EXPECT_EQ(actions, c.Actions) << testing::PrintToString(c.Flags);
  }
  auto run = RunTool({"--remove-scripts", "-o", (dir / "out").string(), input});
  EXPECT_EQ(Slurp(dir / "out" / "page.html"),
            "<html><head><script> </script></head>\n<body><p>before</p><script type=\"text/javascript\"> </script>"
            "<p>after &amp; more</p><script type=\"text/vbscript\">\"WScript.Shell\"</script></body></html>\n"
            "<script> </script>");
}

TEST(ScanTool, Utf16BlocksGetATwoByteBlank) {
  TempDir dir;
  Page page = MakePage();
  for (bool bigEndian : {false, true}) {
    std::string input = dir.Write(bigEndian ? "be.html" : "le.html", Utf16(page.Text, bigEndian));
    auto run = RunTool({"--json", "-o", (dir / "out").string(), input});
    EXPECT_EQ(run.Status, 1) << run.Err;
    auto reports = ParseJson(run.Out);
    ASSERT_EQ(reports.size(), 1u) << run.Out << run.Err;
    EXPECT_EQ(reports[0].Offset, 2 + 2 * page.HostileAt);
    EXPECT_EQ(reports[0].Length, static_cast<int>(2 * kHostileScript.size()));
    std::string expected = Utf16(page.Text, bigEndian);
    expected.replace(reports[0].Offset, reports[0].Length, bigEndian ? "\0 "s : " \0"s);
    EXPECT_EQ(Slurp(dir / "out" / fs::path(input).filename()), expected);
  }
}

TEST(ScanTool, BlocksAtTheSizeLimitAreNotScanned) {
  TempDir dir;
  auto script = [](size_t size) {
    std::string text = kHostileScript + "\n//";
    return text + std::string(size - text.size(), 'x');
  };
  std::string under = dir.Write("under.js", script(20479));
  std::string at = dir.Write("at.js", script(20480));
  auto run = RunTool({"--json", "-j", "1", under, at});
  EXPECT_EQ(run.Status, 1) << run.Err;
  auto reports = ParseJson(run.Out);
  ASSERT_EQ(reports.size(), 2u) << run.Out;
  std::sort(reports.begin(), reports.end());
  EXPECT_EQ(reports[0], (JsonReport{at, 0, 20480, "too-large", 0, "", ""}));
  EXPECT_EQ(reports[1], (JsonReport{under, 0, 20479, "blanked", 302, "(ActiveX)", "ActiveXShell"}));

  run = RunTool({"--json", at});
  EXPECT_EQ(run.Status, 0) << "too-large alone finds nothing: " << run.Err;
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
  EXPECT_EQ(fs::status(input).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Entries(dir / "site"), (std::vector<std::string>{"clean.html", "page.html"}));

  // The replacement cannot be written (the file size limit stops it): the original stays whole.
  std::string padded = page.Text + "<!--" + std::string(4000, '-') + "-->";
  dir.Write("site/page.html", padded);
  run = RunTool({"--in-place", input}, RunLimits{.Stdin = "", .FileSizeLimit = 1024});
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

TEST(ScanTool, WorkerCountDoesNotChangeTheReport) {
  TempDir dir;
  Page page = MakePage();
  for (int i = 0; i < 48; ++i) {
    std::string name = "docs/" + std::to_string(i % 5) + "/doc" + std::to_string(i);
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
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a.size(), 12u + 12u + 8u);
  EXPECT_EQ(a, b);
}

TEST(ScanTool, StandardInput) {
  Page page = MakePage();
  auto run = RunTool({"--json", "-"}, RunLimits{.Stdin = page.Text, .FileSizeLimit = 0});
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_EQ(ParseJson(run.Out),
            (std::vector<JsonReport>{{"-", page.HostileAt, static_cast<int>(kHostileScript.size()), "blanked", 302,
                                      "(ActiveX)", "ActiveXShell"}}));
  run = RunTool({"--json", "--js", "-"}, RunLimits{.Stdin = kHostileScript, .FileSizeLimit = 0});
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_EQ(ParseJson(run.Out).size(), 1u);
}

TEST(ScanTool, TraceShowsThePluginsLines) {
  TempDir dir;
  std::string input = dir.Write("le.html", Utf16(MakePage().Text, false));
  auto run = RunTool({"--trace", input});
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_NE(run.Err.find("trace: " + input + ": Zero byte found: assuming little endian"), std::string::npos) << run.Err;
}

// What the tool writes to standard error when that is a terminal (standard output discarded).
std::string RunOnTerminal(std::vector<std::string> args) {
  std::string tool = (zema::host::tests::InstalledPrefix() / "bin" / "zema-scan").string();
  std::vector<char*> argv{tool.data()};
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int master = -1;
  pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (child == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::execv(tool.c_str(), argv.data());
    ::_exit(127);
  }
  std::string seen;
  char buffer[4096];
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
  EXPECT_EQ(run.Err.find('['), std::string::npos) << run.Err;
}

TEST(ScanTool, BadInputGetsOneClearErrorAndNoOutput) {
  TempDir dir;
  std::string binary = dir.Write("image.png", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s);
  std::string page = dir.Write("page.html", MakePage().Text);
  std::string broken = dir.Write("broken.yar", "rule Broken {\n  strings: $a = \"x\"\n  condition: $b\n}\n");
  std::string empty = dir.Write("empty.yar", "");
  std::string notPlugin = dir.Write("libfake.so", "not a library");
  struct Case {
    std::vector<std::string> Args;
    std::vector<std::string> Expected;  // in the message
  };
  const Case cases[] = {
      {{(dir / "missing.html").string()}, {"missing.html: no such file or folder"}},
      {{binary}, {binary + ": binary file"}},
      {{"--plugin", notPlugin, page}, {notPlugin + ": cannot load the plug-in"}},
      {{"--plugin", (dir / "none.so").string(), page}, {"none.so: cannot load the plug-in"}},
      {{"--rules", broken, page}, {broken + ":", "undefined string \"$b\""}},
      {{"--rules", empty, page}, {empty + ":1: the file defines no rule"}},
      {{"--rules", (dir / "none.yar").string(), page}, {"none.yar: cannot open the rules file"}},
      {{"--bogus", page}, {"unknown option --bogus"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.Args;
    args.insert(args.begin(), {"-o", (dir / "out").string()});
    auto run = RunTool(args);
    EXPECT_EQ(run.Status, 2) << c.Expected[0];
    EXPECT_EQ(run.Err.rfind("zema-scan: ", 0), 0u) << run.Err;
    for (const std::string& part : c.Expected) EXPECT_NE(run.Err.find(part), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_TRUE(!fs::exists(dir / "out") || fs::is_empty(dir / "out")) << c.Expected[0];
  }
}

}  // namespace

// The host's command line, input list, report lines and atomic writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "input_list.h"
#include "options.h"
#include "output_file.h"
#include "report/report_format.h"
#include "test_files.h"

namespace fs = std::filesystem;
using namespace zema::host;
using namespace zema::scan;
using zema::host::tests::Entries;
using zema::host::tests::Slurp;
using zema::host::tests::TempDir;

namespace {

// Parsing returns an empty optional on failure and puts the reason in error, so every result is
// asserted before it is read through and the reason is printed when the assertion fails.
TEST(ParseOptions, AcceptsTheDocumentedCommandLine) {
  std::string error;
  auto options = ParseOptions({"--rules", "a.yar", "--rules", "b.yar", "--remove-scripts", "--exempt-mask", "0x101",
                               "--no-scan", "-o", "out", "--json", "--js", "-j", "8", "--plugin", "p.so", "--trace",
                               "-", "x.html"},
                              error);
  ASSERT_TRUE(options) << error;
  // A repeated --rules adds to the list and keeps the order of the command line.
  EXPECT_EQ(options->Host.RuleFiles, (std::vector<std::string>{"a.yar", "b.yar"}));
  EXPECT_TRUE(options->Host.Settings.RemoveScripts && !options->Host.Settings.Scan && options->Json && options->AllJs && options->Trace);
  EXPECT_EQ(options->Host.Settings.ExemptMask, 0x101u);
  EXPECT_EQ(options->OutputDir, "out");
  EXPECT_EQ(options->Jobs, 8u);
  EXPECT_EQ(options->Host.PluginPath, "p.so");
  // A lone "-" is an input path like the others, not an option without a name.
  EXPECT_EQ(options->Paths, (std::vector<std::string>{"-", "x.html"}));

  // After "--" even a word that looks like an option is a path.
  options = ParseOptions({"--", "--json"}, error);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->Paths, (std::vector<std::string>{"--json"}));

  options = ParseOptions({"--too-large=block", "--in-place", "--follow-symlinks", "--break-hardlinks", "--verdicts",
                          "--log", "scan.log", "--warnings", "-j3", "x"},
                         error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->Host.Settings.TooLarge, TooLargePolicy::Block);
  EXPECT_TRUE(options->InPlace && options->FollowSymlinks && options->BreakHardlinks && options->Verdicts &&
              options->Warnings);
  EXPECT_EQ(options->LogFile, "scan.log");
  // The count may be joined to the short option, as in -j3, or follow as its own word, as in -j 8
  // above.
  EXPECT_EQ(options->Jobs, 3u);
  options = ParseOptions({"--too-large", "pass", "-o", "-", "x"}, error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->Host.Settings.TooLarge, TooLargePolicy::Pass);
  // For -o the "-" is kept as given in OutputDir, so code that uses the field must tell it from a
  // folder name.
  EXPECT_EQ(options->OutputDir, "-");
  // Without the option the policy is Windows, which neither of the spelled-out values above
  // selects.
  EXPECT_EQ(ParseOptions({"x"}, error)->Host.Settings.TooLarge, TooLargePolicy::Windows);
  options = ParseOptions({"--max-size", "8M", "--max-depth=64", "--max-attributes", "32", "--max-srcdoc-depth=0", "x"},
                         error);
  ASSERT_TRUE(options) << error;
  // M counts in units of 2 to the 20th, so 8M is 8388608 bytes.
  EXPECT_EQ(options->Host.Settings.Limits.MaxDocumentBytes, uint64_t{8} << 20);
  EXPECT_EQ(options->Host.Settings.Limits.MaxDepth, 64u);
  EXPECT_EQ(options->Host.Settings.Limits.MaxAttributes, 32u);
  // Zero is a valid srcdoc depth, whereas --max-depth=0 is refused in the test below.
  EXPECT_EQ(options->Host.Settings.Limits.MaxSrcdocDepth, 0u);
  // 2047M is 2146435072 bytes, the largest whole number of M below 2 to the 31st; 2G reaches that
  // bound and is refused below.
  EXPECT_EQ(ParseOptions({"--max-size=2047M", "x"}, error)->Host.Settings.Limits.MaxDocumentBytes, uint64_t{2047} << 20);
  // Every host setting as --NAME VALUE or --NAME=VALUE, in the grammar all doors share.
  options = ParseOptions({"--scan", "off", "--remove-scripts=YES", "--max-size", "2k", "--plugin=p.so", "x"}, error);
  ASSERT_TRUE(options) << error;
  // Switches take a word as their value too, in any letter case, so "off" clears a setting and
  // "YES" sets one.
  EXPECT_FALSE(options->Host.Settings.Scan);
  EXPECT_TRUE(options->Host.Settings.RemoveScripts);
  EXPECT_EQ(options->Host.Settings.Limits.MaxDocumentBytes, 2048u);
  EXPECT_EQ(options->Host.PluginPath, "p.so");
  options = ParseOptions({"--version"}, error);  // needs no input
  ASSERT_TRUE(options) << error;
  EXPECT_TRUE(options->Version);
}

TEST(ParseOptions, RejectsBadCommandLines) {
  // Most rows carry the operand x so that the option under test, and not a missing input, is what
  // gets refused. The first two rows have no input, and those ending in an option name lack its
  // value. 0x100000000 is 2 to the 32nd, one more than a 32-bit mask can hold.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--json"},
      {"--frobnicate", "x"},
      {"-j", "0", "x"},
      {"-j", "many", "x"},
      {"--exempt-mask", "0x100000000", "x"},
      {"--exempt-mask", "-1", "x"},
      {"--rules"},
      {"-o", "out", "--in-place", "x"},
      {"-o", "", "x"},
      {"--too-large=skip", "x"},
      {"--too-large"},
      {"--too-large="},
      {"-j0", "x"},
      {"-jmany", "x"},
      {"--log", "", "x"},
      {"--log"},
      {"--follow-symlinks", "x"},  // only with --in-place
      {"--break-hardlinks", "-o", "out", "x"},
      {"--max-size", "0", "x"},
      {"--max-size=2G", "x"},  // the plug-in's offsets are 32-bit
      {"--max-size", "1T", "x"},
      {"--max-size", "-1", "x"},
      {"--max-depth=0", "x"},
      {"--max-attributes", "2000000", "x"},
      {"--max-srcdoc-depth", "33", "x"},
      {"--max-depth"},
      {"--scan", "maybe", "x"},
      {"--max-document-size", "1M", "x"},  // zema-scan spells it --max-size
  };
  for (const auto& args : cases) {
    // A new string for each row, so a message left by an earlier row cannot satisfy the check that
    // this one gave a reason.
    std::string error;
    EXPECT_FALSE(ParseOptions(args, error)) << testing::PrintToString(args);
    EXPECT_FALSE(error.empty());
  }
}

TEST(CollectInputs, WalksFoldersAndNamesOutputsInsideTheOutputFolder) {
  TempDir dir;
  dir.Write("site/index.html", "<p>");
  dir.Write("site/js/app.JS", "x()");
  dir.Write("site/js/mod.mjs", "x()");
  dir.Write("site/deep/er/page.htm", "<p>");
  dir.Write("single.html", "<p>");
  // A link to a file is that file; a link to a folder is not followed; a dangling link and a FIFO are
  // not documents.
  fs::create_symlink("../single.html", dir / "site" / "linked.html");
  // Following this link would list deep/er/page.htm a second time as loop/er/page.htm and raise
  // the count to seven.
  fs::create_directory_symlink("deep", dir / "site" / "loop");
  fs::create_symlink("gone.html", dir / "site" / "dangling.html");
  // Opening a FIFO for reading can wait forever for a writer, so it has to be left out by its file
  // type, although its name ends in .html.
  ASSERT_EQ(::mkfifo((dir / "site" / "fifo.html").c_str(), 0600), 0);
  Options options;
  options.OutputDir = "out";
  // A trailing separator on the folder argument changes no name.
  options.Paths = {(dir / "site").string() + "/", (dir / "site" / ".." / "single.html").string()};
  std::vector<InputFile> inputs;
  std::vector<InputProblem> problems;
  std::string error;
  ASSERT_TRUE(CollectInputs(options, inputs, problems, error)) << error;
  // Entries skipped while walking a folder are not problems; only operands or folders that cannot
  // be read are reported.
  EXPECT_TRUE(problems.empty());
  // Four regular files under site, the link to a file, and single.html given as its own argument.
  ASSERT_EQ(inputs.size(), 6u);
  std::vector<std::string> names;
  for (const InputFile& input : inputs) names.push_back(input.OutputName);
  // A file argument keeps only its name, so "../" in it cannot lead out of the output folder.
  EXPECT_EQ(names, (std::vector<std::string>{"deep/er/page.htm", "index.html", "js/app.JS", "js/mod.mjs",
                                             "linked.html", "single.html"}));
  // The trailing separator of the argument is not doubled in the path that will be opened.
  EXPECT_EQ(inputs[0].Path, (dir / "site").string() + "/deep/er/page.htm");
  using zema::host::DocumentKind;
  // Index 2 is js/app.JS: the extension is matched in any letter case.
  EXPECT_EQ(inputs[2].Class.Kind, DocumentKind::Script);
  EXPECT_EQ(inputs[3].Class.Kind, DocumentKind::Script);
  EXPECT_EQ(inputs[1].Class.Kind, DocumentKind::Html);
}

// These refusals concern the command as a whole, so the call returns false, unlike an unreadable
// operand, which becomes an entry in problems.
TEST(CollectInputs, RefusesWhatCannotBeCarriedOut) {
  TempDir dir;
  dir.Write("a/page.html", "<p>");
  dir.Write("b/page.html", "<p>");
  struct Case {
    std::vector<std::string> Paths;
    bool InPlace;
    std::string Output;
    std::string Expected;
  };
  // In the last row both folders hold a page.html, and names are taken relative to each folder
  // argument, so both would become out/page.html and one result would be lost.
  const Case cases[] = {
      {{"-", "-"}, false, "", "standard input can be read only once"},
      {{"-"}, true, "", "standard input cannot be replaced in place"},
      {{(dir / "a").string(), (dir / "b").string()}, false, "out", "same output name"},
  };
  for (const Case& c : cases) {
    Options options;
    options.Paths = c.Paths;
    options.InPlace = c.InPlace;
    options.OutputDir = c.Output;
    std::vector<InputFile> inputs;
    std::vector<InputProblem> problems;
    std::string error;
    EXPECT_FALSE(CollectInputs(options, inputs, problems, error)) << c.Expected;
    // Only a part of the message is compared, which leaves room for paths or other details around
    // it.
    EXPECT_NE(error.find(c.Expected), std::string::npos) << error;
  }
}

// A missing operand or an unreadable folder is that operand's problem; every other operand is listed.
TEST(CollectInputs, AnOperandThatCannotBeReadLeavesTheOthers) {
  TempDir dir;
  dir.Write("a/page.html", "<p>");
  dir.Write("b/page.html", "<p>");
  Options options;
  // The missing operand comes first, so the listing must go on past a problem to reach folder b.
  options.Paths = {(dir / "missing.html").string(), (dir / "b").string()};
  std::vector<InputFile> inputs;
  std::vector<InputProblem> problems;
  std::string error;
  // The call still succeeds: a true result does not mean that every operand was read, and callers
  // have to look at problems too.
  ASSERT_TRUE(CollectInputs(options, inputs, problems, error)) << error;
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].Path, (dir / "b" / "page.html").string());
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].Path, (dir / "missing.html").string());
  EXPECT_NE(problems[0].Message.find("missing.html: no such file or folder"), std::string::npos);
  if (::geteuid() != 0) {  // permissions do not bind root
    fs::permissions(dir / "a", fs::perms::none);
    options.Paths = {(dir / "a").string(), (dir / "b").string()};
    // Both lists are emptied so that the counts below belong to the second call alone.
    inputs.clear();
    problems.clear();
    ASSERT_TRUE(CollectInputs(options, inputs, problems, error)) << error;
    EXPECT_EQ(inputs.size(), 1u);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].Message.find("cannot read the folder"), std::string::npos) << problems[0].Message;
  }
}

TEST(WriteFileAtomically, ReplacesTheWholeFileOrNothing) {
  TempDir dir;
  dir.Write("page.html", "old");
  std::string error;
  const std::string text = "new content";
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // The mode is passed in by the caller; it is not taken over from the file being replaced.
  ASSERT_TRUE(WriteFileAtomically((dir / "page.html").string(), bytes, 0640, error)) << error;
  EXPECT_EQ(Slurp(dir / "page.html"), "new content");
  // 0640 is read and write for the owner and read for the group. The mask leaves only the nine
  // permission bits to compare.
  EXPECT_EQ(fs::status(dir / "page.html").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // A folder in the way makes the final rename fail after the temporary file was written.
  fs::create_directories(dir / "busy" / "child");
  // A regular file cannot be renamed over a folder, which gives a failure at the last step, when
  // there is already a temporary file to remove.
  EXPECT_FALSE(WriteFileAtomically((dir / "busy").string(), bytes, 0644, error));
  EXPECT_NE(error.find("busy: cannot replace the file"), std::string::npos) << error;
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"busy", "page.html"}));  // no temporary left

  // Here the parent folder is missing, so the failure comes at the first step. The temporary file
  // is created beside its target, where a rename stays within one file system.
  EXPECT_FALSE(WriteFileAtomically((dir / "nowhere" / "x.html").string(), bytes, 0644, error));
  EXPECT_NE(error.find("cannot create a temporary file"), std::string::npos) << error;
}

TEST(ReportLines, JsonCarriesEveryFieldEscaped) {
  // The values are given by position, so reordering the fields of BlockReport would change what
  // this line means. No carrier is given, and the expected line shows "script" for it.
  BlockReport report{12, 34, BlockAction::Blanked, 302, "(ActiveX)", "ActiveXShell", "joined", 16384};
  EXPECT_EQ(JsonLine("dir/a \"b\".html", report),
            "{\"file\":\"dir/a \\\"b\\\".html\",\"offset\":12,\"length\":34,\"action\":\"blanked\",\"category\":302,"
            "\"label\":\"(ActiveX)\",\"name\":\"ActiveXShell\",\"carrier\":\"script\",\"view\":\"joined\",\"window\":16384}\n");
  // An empty view and a window of -1 leave their keys out of the line, while an empty label or
  // name is still written as an empty string.
  report = {0, 20480, BlockAction::TooLarge, 0, "", "", "", -1};
  EXPECT_EQ(JsonLine("x.js", report),
            "{\"file\":\"x.js\",\"offset\":0,\"length\":20480,\"action\":\"too-large\",\"category\":0,\"label\":\"\","
            "\"name\":\"\",\"carrier\":\"script\"}\n");
  EXPECT_EQ(JsonString("caf\xC3\xA9\t\x01\\"), "\"caf\xC3\xA9\\t\\u0001\\\\\"");
  // Bytes that are not UTF-8 cannot pass as characters they are not: each is U+FFFD, and a file
  // name carries them in hex beside it.
  EXPECT_EQ(JsonString("bad\xE9 utf8\xED\xA0\x80"), "\"bad\\ufffd utf8\\ufffd\\ufffd\\ufffd\"");
  // F5 leads no character at all, even with continuation bytes after it.
  EXPECT_EQ(JsonString("\xF5\x80\x80"), "\"\\ufffd\\ufffd\\ufffd\"");
  // The letter a is byte 61 in hex, so the two bytes of the name become 61e9 and the exact name
  // can be recovered.
  EXPECT_EQ(FileFields("a\xE9"), "\"file\":\"a\\ufffd\",\"file_bytes\":\"61e9\"");
  // A name that is valid UTF-8 loses nothing in the JSON string, so file_bytes is left out.
  EXPECT_EQ(FileFields("caf\xC3\xA9"), "\"file\":\"caf\xC3\xA9\"");
}

}  // namespace

// Every kind of script carrier a browser runs (carrier_cases.h), through the installed zema-scan with
// the bundled rules: each form is found and blanked where it stands, and each benign twin (the same
// text where no browser runs it) comes out unchanged. One run over a folder of one-carrier pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "carrier_cases.h"
#include "run_tool.h"
#include "test_files.h"

namespace fs = std::filesystem;
using zema::host::tests::RunTool;
using zema::host::tests::Slurp;
using zema::host::tests::TempDir;
using zema::host::tests::CarrierCase;
using zema::host::tests::CharsetOf;
using zema::host::tests::ExtensionOf;
using zema::host::tests::kCarrierCases;

namespace {

// The page's file name is built from the case's Name and its extension, in the write and again in
// the check, so two cases in one charset group must not share both, or the later page replaces the
// earlier one.
TEST(CarrierCases, EachCarrierIsBlankedAndEachTwinLeftAlone) {
  // One run for the pages nothing declares, and one with --charset for each charset a case declares.
  std::set<std::string_view> charsets;
  for (const CarrierCase& c : kCarrierCases) charsets.insert(CharsetOf(c));
  for (std::string_view charset : charsets) {
    SCOPED_TRACE(std::string("charset ") + std::string(charset));
    // Fresh folders for every charset keep a run from reading pages that belong to another one,
    // since --charset applies to the whole run.
    TempDir in, out;
    for (const CarrierCase& c : kCarrierCases)
      if (CharsetOf(c) == charset) in.Write(std::string(c.Name) + ExtensionOf(c), std::string(c.Page));
    std::vector<std::string> args = {"-j", "2", "-o", out.Path().string(), in.Path().string()};
    // The empty string stands for the group that declares no charset, and that run gets no
    // --charset option at all.
    if (!charset.empty()) args.insert(args.begin(), {"--charset", std::string(charset)});
    auto run = RunTool(args);
    // Both 0 and 1 are accepted, because a group may hold carriers, twins or both; a higher status
    // means the run itself failed.
    EXPECT_LE(run.Status, 1) << run.Err;
    for (const CarrierCase& c : kCarrierCases) {
      if (CharsetOf(c) != charset) continue;
      const std::string name = std::string(c.Name) + ExtensionOf(c);
      // A case without Filtered is a benign twin, so the page itself is the expected output, byte
      // for byte. This also requires that unchanged pages are written to the output folder.
      EXPECT_EQ(Slurp(out / name), c.Filtered.value_or(c.Page)) << c.Name;
      // The search is not tied to the start of a line, so a case's file name must not be the
      // ending of another one in the same group.
      const bool reported = run.Out.find(name + ": block at ") != std::string::npos;
      EXPECT_EQ(reported, c.Filtered.has_value()) << c.Name << "\n" << run.Out;
    }
  }
}

TEST(CarrierCases, ReportsNameTheCarrierAndItsRawRange) {
  TempDir dir;
  const std::string page =
      "<p>x</p><a onclick='" CARRIER_HOSTILE_QUOTED "' href=\"javascript:" CARRIER_HOSTILE "\">x</a>";
  const std::string file = dir.Write("page.html", page);
  auto run = RunTool({"--json", file});
  EXPECT_EQ(run.Status, 1) << run.Err;
  // The handler's range starts after the opening quote, at byte 20: 8 for the paragraph and 12 for
  // the tag up to the quote.
  const size_t onclick = page.find(CARRIER_HOSTILE_QUOTED), href = page.find("javascript:");
  // The closing comma pins the last number, so that an expected length of 12 could not match 120.
  const std::string handler = "\"offset\":" + std::to_string(onclick) + ",\"length\":" +
                              std::to_string(std::string(CARRIER_HOSTILE_QUOTED).size()) + ",";
  // The URL's range takes in the 11 characters of "javascript:" as well as the script behind them.
  const std::string url = "\"offset\":" + std::to_string(href) + ",\"length\":" +
                          std::to_string(std::string("javascript:" CARRIER_HOSTILE).size()) + ",";
  EXPECT_NE(run.Out.find(handler), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("\"carrier\":\"event-handler\""), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find(url), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("\"carrier\":\"javascript-url\""), std::string::npos) << run.Out;
}

TEST(CarrierCases, SrcdocDeeperThanTheLimitIsBlankedUnscanned) {
  TempDir dir;
  const std::string page = "<iframe srcdoc=\"<iframe srcdoc='<p>deep</p>'></iframe>\"></iframe>";
  const std::string file = dir.Write("page.html", page);
  TempDir out;
  auto run = RunTool({"--max-srcdoc-depth", "1", "-o", out.Path().string(), file});
  // The outer frame is level 1 and is read; the inner one is level 2, so its whole value becomes
  // one space. The outer value is then written anew, which turns the single quotes inside it into
  // &#39;.
  EXPECT_EQ(Slurp(out / "page.html"), "<iframe srcdoc=\"<iframe srcdoc=&#39; &#39;></iframe>\"></iframe>");
  EXPECT_NE(run.Out.find("page.html: limit --max-srcdoc-depth: srcdoc frames nested more than 1 deep"),
            std::string::npos) << run.Out;
  run = RunTool({"--max-srcdoc-depth", "2", "-o", out.Path().string(), file});
  // The second run writes to the same folder and replaces the first result. Nothing was blanked,
  // so the quotes keep their raw form.
  EXPECT_EQ(Slurp(out / "page.html"), page);
  EXPECT_EQ(run.Out, "");
}

}  // namespace

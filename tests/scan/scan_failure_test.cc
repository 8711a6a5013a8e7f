// A block the rule engine fails on, through the real scanner and the real engine (failing_yara.cc
// makes the engine fail on a marked literal): the host library reports the block unscanned, and
// zema-scan makes the file an error, writes nothing of it, and lets a finding elsewhere win the exit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "faults/failing_yara.h"
#include "run.h"
#include "runtime/host_runtime.h"
#include "test_files.h"

namespace zema::host {
namespace {

const std::string kFailing = std::string("<p>x</p><script>var s = \"") + testing::kScanFailureMarker + "\";</script>";
const std::string kHostile = "<script>var s = new ActiveXObject(\"WScript.Shell\");</script>";

// The real plug-in with the bundled rules.
std::unique_ptr<HostRuntime> BundledRuntime() {
  HostConfig config;
  config.RuleFiles = {ZEMA_RULES_DIR};
  config.PluginPath = ZEMA_PLUGIN_PATH;
  std::string error;
  std::unique_ptr<HostRuntime> runtime = HostRuntime::Create(config, error);
  EXPECT_NE(runtime, nullptr) << error;
  return runtime;
}

TEST(ScanFailure, TheBlockIsReportedUnscanned) {
  std::unique_ptr<HostRuntime> runtime = BundledRuntime();
  ASSERT_NE(runtime, nullptr);
  std::unique_ptr<FileScanner> worker = runtime->NewWorker();
  FileOutcome outcome = worker->Scan(std::vector<uint8_t>(kFailing.begin(), kFailing.end()), DocumentKind::Html);
  ASSERT_EQ(outcome.Unscanned.size(), 1u);
  EXPECT_EQ(outcome.Unscanned[0].Offset, static_cast<int32_t>(kFailing.find("var s")));
  EXPECT_EQ(outcome.Unscanned[0].Reason, "the rule engine could not scan the block (YARA error 1)");
  // A finding in the same document stands; the next document starts clean.
  const std::string both = kHostile + kFailing;
  outcome = worker->Scan(std::vector<uint8_t>(both.begin(), both.end()), DocumentKind::Html);
  EXPECT_EQ(outcome.Reports.size(), 1u);
  EXPECT_EQ(outcome.Unscanned.size(), 1u);
  outcome = worker->Scan(std::vector<uint8_t>(kHostile.begin(), kHostile.end()), DocumentKind::Html);
  EXPECT_TRUE(outcome.Unscanned.empty());
}

// The plug-in spills a block's tokens to temporary files once they outgrow memory; where it cannot make
// them, a block of many literals cannot be read whole and must not pass as clean.
class UnwritableTemp {
 public:
  UnwritableTemp() {
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) Saved_ = old;
    ::setenv("TMPDIR", "/nonexistent/zema-test", 1);
  }
  ~UnwritableTemp() {
    if (Saved_) {
      ::setenv("TMPDIR", Saved_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  std::optional<std::string> Saved_;
};

TEST(ScanFailure, ABlockThePlugInCannotSpillIsUnscannedUnlessItFindsSomething) {
  std::string many = "<script>";
  for (int i = 0; i < 3000; ++i) many += "a" + std::to_string(i) + "=\"x" + std::to_string(i) + "\";";
  many += "</script>";
  std::unique_ptr<HostRuntime> runtime = BundledRuntime();
  ASSERT_NE(runtime, nullptr);
  std::unique_ptr<FileScanner> worker = runtime->NewWorker();
  const UnwritableTemp temp;
  FileOutcome outcome = worker->Scan(std::vector<uint8_t>(many.begin(), many.end()), DocumentKind::Html);
  EXPECT_TRUE(outcome.Reports.empty());
  ASSERT_EQ(outcome.Unscanned.size(), 1u);
  EXPECT_EQ(outcome.Unscanned[0].Reason, "the plug-in could not read the whole block (its memory or temporary files failed)");
  // A finding before the lost part stands; a block that fits in memory is scanned as ever.
  std::string found = many;
  found.insert(std::string("<script>").size(), "var s = new ActiveXObject(\"WScript.Shell\");");
  outcome = worker->Scan(std::vector<uint8_t>(found.begin(), found.end()), DocumentKind::Html);
  EXPECT_EQ(outcome.Reports.size(), 1u);
  EXPECT_TRUE(outcome.Unscanned.empty());
  outcome = worker->Scan(std::vector<uint8_t>(kHostile.begin(), kHostile.end()), DocumentKind::Html);
  EXPECT_EQ(outcome.Reports.size(), 1u);
  EXPECT_TRUE(outcome.Unscanned.empty());
}

struct ToolRun {
  int Status;
  std::string Out, Err;
};

ToolRun RunInProcess(std::vector<std::string> args) {
  args.insert(args.begin(), {"--plugin", ZEMA_PLUGIN_PATH, "--rules", ZEMA_RULES_DIR, "-j1"});
  std::string error;
  std::optional<scan::Options> options = scan::ParseOptions(args, error);
  EXPECT_TRUE(options) << error;
  if (!options) return {-1, {}, {}};
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = scan::RunScan(*options);
  std::string out = ::testing::internal::GetCapturedStdout();
  return {status, std::move(out), ::testing::internal::GetCapturedStderr()};
}

TEST(ScanFailure, ZemaScanMakesTheFileAnError) {
  tests::TempDir dir;
  const std::string failing = dir.Write("in/failing.html", kFailing);
  const std::string hostile = dir.Write("in/hostile.html", kHostile);
  const std::string clean = dir.Write("in/clean.html", "<p>clean</p>");
  ToolRun run = RunInProcess({"-o", (dir / "out").string(), failing, clean});
  EXPECT_EQ(run.Status, 2) << run.Err;
  EXPECT_NE(run.Err.find("zema-scan: " + failing + ": not scanned completely: 1 block, the first at byte " +
                         std::to_string(kFailing.find("var s")) + ": the rule engine could not scan the block (YARA error 1); nothing written\n"),
            std::string::npos)
      << run.Err;
  EXPECT_EQ(tests::Entries(dir / "out"), std::vector<std::string>{"clean.html"});
  run = RunInProcess({"--verdicts", failing, hostile});
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_NE(run.Out.find(failing + ": ERROR not scanned completely"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find(hostile + ": FOUND ActiveXShell"), std::string::npos) << run.Out;
}

}  // namespace
}  // namespace zema::host

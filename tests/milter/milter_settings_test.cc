/*
 * Checks how `LoadSettings` combines install defaults, a configuration file and command-line
 * arguments, with later sources winning over earlier ones. The fixture keeps its files in a
 * scratch directory and points the default file there, so a test chooses whether that file exists
 * by writing it or not. Successful loads are compared field by field. Failed ones must return
 * nothing and leave a message that says where the bad setting is.
 */
#include "milter_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zema::milter {
namespace {

class MilterSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory.
    Dir_ = std::filesystem::temp_directory_path() / ("zema-milter-settings-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir_);
    // Names the default file without creating it. The two paths under /p are compared as text and
    // need not exist.
    Defaults_ = {"/p/lib/libzema.so", "/p/share/zema/rules", (Dir_ / "default.conf").string()};
  }
  void TearDown() override { std::filesystem::remove_all(Dir_); }

  std::string Write(const std::string& name, const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out.
    std::ofstream(Dir_ / name) << text;
    return (Dir_ / name).string();
  }

  std::filesystem::path Dir_;
  InstallDefaults Defaults_;
};

// A missing default file is no error, unlike a missing file named with -c, which the last test
// expects to fail.
TEST_F(MilterSettingsTest, DefaultsWithoutAFile) {
  std::string error;
  auto settings = LoadSettings({}, Defaults_, error);
  ASSERT_TRUE(settings) << error;
  EXPECT_EQ(settings->Socket, "inet:8895@127.0.0.1");
  EXPECT_EQ(settings->Host.RuleFiles, std::vector<std::string>{"/p/share/zema/rules"});
  EXPECT_EQ(settings->Host.PluginPath, "/p/lib/libzema.so");
  EXPECT_EQ(settings->OnFinding, FindingAction::Blank);
  EXPECT_EQ(settings->OnMalformed, ProblemAction::Tempfail);
  EXPECT_EQ(settings->OnScanFailure, ProblemAction::Tempfail);
  EXPECT_FALSE(settings->Foreground);
}

TEST_F(MilterSettingsTest, TheDefaultFileThenOptionsWhichWin) {
  // The two `rules` lines add up to a list of two, and `remove-scripts` without a value switches
  // the setting on.
  Write("default.conf",
        "# comment\n\nsocket unix:/run/m.sock\nrules /r/a.yar\nrules /r/b.yar\naction quarantine\n"
        "remove-scripts\nexempt-mask 0x10\ntoo-large block\non-malformed accept\nmax-message-size 2M\nmax-mime-depth "
        "5\non-scan-failure reject\n");
  std::string error;
  auto fileOnly = LoadSettings({}, Defaults_, error);
  ASSERT_TRUE(fileOnly) << error;
  EXPECT_EQ(fileOnly->Socket, "unix:/run/m.sock");
  EXPECT_EQ(fileOnly->Host.RuleFiles, (std::vector<std::string>{"/r/a.yar", "/r/b.yar"}));
  EXPECT_EQ(fileOnly->OnFinding, FindingAction::Quarantine);
  EXPECT_TRUE(fileOnly->Host.Settings.RemoveScripts);
  EXPECT_EQ(fileOnly->Host.Settings.ExemptMask, 0x10u);
  EXPECT_EQ(fileOnly->Host.Settings.TooLarge, host::TooLargePolicy::Block);
  EXPECT_EQ(fileOnly->OnMalformed, ProblemAction::Accept);
  EXPECT_EQ(fileOnly->OnScanFailure, ProblemAction::Reject);
  // The suffix M multiplies by 2^20, so 2M is 2097152 bytes.
  EXPECT_EQ(fileOnly->Limits.MaxMessageBytes, 2u << 20);
  EXPECT_EQ(fileOnly->Limits.MaxDepth, 5u);

  // Covers the ways to write an option: a flag, a short option, a long one with its value in the
  // next argument, and one joined by "=".
  auto both = LoadSettings({"-f", "-p", "inet:1@127.0.0.1", "--rules", "/o.yar", "--action=tag", "--remove-scripts",
                            "no", "--max-parts", "7"},
                           Defaults_, error);
  ASSERT_TRUE(both) << error;
  EXPECT_TRUE(both->Foreground);
  EXPECT_EQ(both->Socket, "inet:1@127.0.0.1");
  // Rules given as options replace the file's list; they are not appended to it.
  EXPECT_EQ(both->Host.RuleFiles, std::vector<std::string>{"/o.yar"});
  EXPECT_EQ(both->OnFinding, FindingAction::Tag);
  EXPECT_FALSE(both->Host.Settings.RemoveScripts);
  EXPECT_EQ(both->Limits.MaxParts, 7u);
  EXPECT_EQ(both->Limits.MaxDepth, 5u);  // from the file

  // -c names another file; the default one is then not read.
  std::string other = Write("other.conf", "action reject\n");
  auto named = LoadSettings({"-c", other}, Defaults_, error);
  ASSERT_TRUE(named) << error;
  EXPECT_EQ(named->OnFinding, FindingAction::Reject);
  // The socket is back at the built-in value although default.conf still sets another, which shows
  // that file was not read.
  EXPECT_EQ(named->Socket, "inet:8895@127.0.0.1");
}

TEST_F(MilterSettingsTest, ProcessSettingsAndVersion) {
  Write("default.conf", "user zema-milter\nsocket-mode 660\nsocket-group postfix\nlog-file /var/log/zema.log\n");
  std::string error;
  auto settings = LoadSettings({"--group", "mail", "--socket-mode", "0600"}, Defaults_, error);
  ASSERT_TRUE(settings) << error;
  EXPECT_EQ(settings->Process.User, "zema-milter");
  EXPECT_EQ(settings->Process.Group, "mail");
  // Socket modes are read as octal, with or without a leading zero. The option's 0600 wins over
  // the file's 660, while the socket group still comes from the file.
  EXPECT_EQ(settings->Process.SocketMode, 0600u);
  EXPECT_EQ(settings->Process.SocketGroup, "postfix");
  EXPECT_EQ(settings->Process.LogFile, "/var/log/zema.log");
  auto version = LoadSettings({"--version"}, Defaults_, error);
  ASSERT_TRUE(version) << error;
  EXPECT_TRUE(version->Version);
}

TEST_F(MilterSettingsTest, BadSettingsNameWhereTheyAre) {
  // The first line is valid, so the reported line number must be 2.
  const std::string bad = Write("bad.conf", "action blank\naction shred\n");
  const std::string unknown = Write("unknown.conf", "colour blue\n");
  // Several values sit just outside a range: 0x100000000 is one more than 32 bits hold,
  // 99999999999G is more than 64 bits hold, 0800 has a digit that octal lacks, and 1777 is octal
  // but above 0777.
  const struct {
    std::vector<std::string> Args;
    std::string Error;
  } cases[] = {
      {{"-c", bad}, bad + ":2: action: bad value 'shred'"},
      {{"-c", unknown}, unknown + ":1: unknown setting colour"},
      {{"-c", (Dir_ / "missing.conf").string()}, (Dir_ / "missing.conf").string() + ": cannot read"},
      {{"--on-limit", "maybe"}, "on-limit: bad value 'maybe'"},
      {{"--too-large", "split"}, "too-large: bad value 'split'"},
      {{"--max-message-size", "0"}, "max-message-size: bad value '0'"},
      {{"--max-message-size", "99999999999G"}, "max-message-size: bad value"},
      {{"--exempt-mask", "0x100000000"}, "exempt-mask: bad value"},
      {{"--max-mime-depth", "-1"}, "max-mime-depth: bad value"},
      {{"--socket-mode", "0800"}, "socket-mode: bad value"},
      {{"--socket-mode", "1777"}, "socket-mode: bad value"},
      {{"--socket-mode", "rw"}, "socket-mode: bad value"},
      {{"--user="}, "user: bad value"},
      {{"-p"}, "-p needs a value"},
      {{"stray"}, "unexpected argument stray"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Error);
    std::string error;
    EXPECT_FALSE(LoadSettings(c.Args, Defaults_, error));
    // Compares as many characters as the expected text has, so an entry may give just the start of
    // the message.
    EXPECT_EQ(error.substr(0, c.Error.size()), c.Error);
  }
}

}  // namespace
}  // namespace zema::milter

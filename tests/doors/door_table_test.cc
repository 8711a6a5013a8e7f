// The three front doors side by side. Every host setting, under each door's spelling, reaches the same
// HostConfig and is documented by each door; every case of the one classification table gets the same
// kind and the same verdict from each door that can be told it: the c-icap service has media types,
// zema-scan file names, the milter both (a mail part always has a type: none means text/plain).
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "document_classes.h"
#include "gateway_settings.h"
#include "input_list.h"
#include "message_filter.h"
#include "milter_settings.h"
#include "options.h"
#include "response_filter.h"
#include "runtime/host_runtime.h"
#include "runtime/host_settings.h"
#include "test_files.h"
#include "transfer_codec.h"

namespace zema::host {
namespace {

// zema-scan had its size option before the others: it keeps that name.
std::string ScanOption(std::string_view name) {
  return "--" + std::string(name == "max-document-size" ? "max-size" : name);
}

struct SettingCase {
  const char* Name;
  const char* Value;
  std::function<bool(const HostConfig&)> Took;
};

const SettingCase kSettingCases[] = {
    {"plugin", "p.so", [](const HostConfig& c) { return c.PluginPath == "p.so"; }},
    {"remove-scripts", "ON", [](const HostConfig& c) { return c.Settings.RemoveScripts; }},
    {"exempt-mask", "0x10", [](const HostConfig& c) { return c.Settings.ExemptMask == 0x10u; }},
    {"scan", "no", [](const HostConfig& c) { return !c.Settings.Scan; }},
    {"too-large", "pass", [](const HostConfig& c) { return c.Settings.TooLarge == TooLargePolicy::Pass; }},
    {"max-document-size", "3m", [](const HostConfig& c) { return c.Settings.Limits.MaxDocumentBytes == 3u << 20; }},
    {"max-depth", "64", [](const HostConfig& c) { return c.Settings.Limits.MaxDepth == 64u; }},
    {"max-attributes", "32", [](const HostConfig& c) { return c.Settings.Limits.MaxAttributes == 32u; }},
    {"max-srcdoc-depth", "0", [](const HostConfig& c) { return c.Settings.Limits.MaxSrcdocDepth == 0u; }},
};

TEST(Doors, EveryHostSettingFromEveryDoor) {
  ASSERT_EQ(std::size(kSettingCases), std::size(kHostSettings)) << "a host setting without a case here";
  for (const SettingCase& c : kSettingCases) {
    SCOPED_TRACE(c.Name);
    const HostSettingInfo* setting = FindHostSetting(c.Name);
    ASSERT_NE(setting, nullptr);
    std::string error;
    std::optional<scan::Options> options = scan::ParseOptions({ScanOption(c.Name), c.Value, "x"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_TRUE(c.Took(options->Host)) << "zema-scan";
    icap::ServiceConfig gateway;
    ASSERT_TRUE(icap::ApplyDirective(gateway, setting->Directive, {c.Value}, error)) << error;
    EXPECT_TRUE(c.Took(gateway.Host)) << "c-icap";
    std::optional<milter::MilterSettings> mail = milter::LoadSettings({"--" + std::string(c.Name), c.Value}, {}, error);
    ASSERT_TRUE(mail) << error;
    EXPECT_TRUE(c.Took(mail->Host)) << "milter";
  }
  // A bad value is told the same expectation, under each door's spelling of the name.
  const std::string expected = "expects a count from 1 to 1048576";
  std::string error;
  EXPECT_FALSE(scan::ParseOptions({"--max-depth", "0", "x"}, error));
  EXPECT_EQ(error.rfind("--max-depth: " + expected, 0), 0u) << error;
  icap::ServiceConfig gateway;
  EXPECT_FALSE(icap::ApplyDirective(gateway, "MaxDepth", {"0"}, error));
  EXPECT_EQ(error, "MaxDepth: " + expected);
  EXPECT_FALSE(milter::LoadSettings({"--max-depth", "0"}, {}, error));
  EXPECT_EQ(error, "max-depth: bad value '0': " + expected);
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Doors, EveryHostSettingIsDocumentedByEveryDoor) {
  const std::string gatewayConf = Slurp(ZEMA_SOURCE_DIR "/integrations/c-icap/zema.conf.in");
  const std::string milterPage = Slurp(ZEMA_SOURCE_DIR "/integrations/milter/zema-milter.8");
  for (const HostSettingInfo& setting : kHostSettings) {
    SCOPED_TRACE(setting.Name);
    EXPECT_NE(std::string(scan::kUsage).find(ScanOption(setting.Name)), std::string::npos) << "zema-scan --help";
    EXPECT_NE(std::string(milter::kUsage).find("--" + std::string(setting.Name)), std::string::npos) << "milter --help";
    EXPECT_NE(milterPage.find(" " + std::string(setting.Name) + " "), std::string::npos) << "zema-milter.8";
    EXPECT_NE(gatewayConf.find("#zema." + std::string(setting.Directive) + " "), std::string::npos) << "zema.conf";
  }
}

const std::string kCall = "var s = new ActiveXObject(\"WScript.Shell\");";

// A document of the kind that finds kCall when read as that kind (a page for a kind not scanned).
std::string Payload(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::Script: return kCall;
    case DocumentKind::Svg: return "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>" + kCall + "</script></svg>";
    case DocumentKind::Xml:
      return "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><script>" + kCall + "</script></body></html>";
    default: return "<html><body><p>news</p><script>" + kCall + "</script></body></html>";
  }
}

// UTF-16 text for a UTF-16 case, with its mark: how a label is read is the table's own test.
std::string Encoded(const std::string& ascii, TextEncoding encoding) {
  if (encoding == TextEncoding::Bytes) return ascii;
  const bool big = encoding == TextEncoding::Utf16Be;
  std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : ascii) out += big ? std::string{'\0', c} : std::string{c, '\0'};
  return out;
}

class DoorTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_mime_init();
    HostConfig config;
    config.RuleFiles = {ZEMA_RULES_DIR};
    config.PluginPath = ZEMA_PLUGIN_PATH;
    std::string error;
    Runtime = HostRuntime::Create(config, error).release();
    ASSERT_NE(Runtime, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete Runtime;
    g_mime_shutdown();
  }
  static HostRuntime* Runtime;
};
HostRuntime* DoorTable::Runtime = nullptr;

TEST_F(DoorTable, OneKindAndOneVerdictInEveryDoor) {
  std::unique_ptr<FileScanner> worker = Runtime->NewWorker();
  tests::TempDir dir;
  for (const testing::DocumentClassCase& c : testing::kDocumentClassCases) {
    SCOPED_TRACE(std::string(c.MediaType) + " | " + std::string(c.FileName));
    const std::string text = Encoded(Payload(c.Kind), c.Encoding);
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    const bool scanned = c.Kind != DocumentKind::NotScanned;

    if (c.FileName.empty()) {  // the gateway: a Content-Type, or none
      const std::string type(c.MediaType);
      DocumentClass got = icap::ClassifyResponse(type.empty() ? nullptr : type.c_str(), bytes);
      EXPECT_EQ(got.Kind, c.Kind) << "c-icap";
      EXPECT_EQ(got.SniffBinary, c.Sniff) << "c-icap";
      if (scanned) {
        EXPECT_EQ(icap::FilterBody(*worker, got, "", bytes, {}).Outcome, icap::Verdict::Changed) << "c-icap";
      }
    }
    if (c.MediaType.empty() && !c.FileName.empty()) {  // zema-scan: a file's name
      std::string name(c.FileName);
      name = name.substr(name.find_last_of("/\\") + 1);
      scan::Options options;
      options.Paths = {dir.Write("t/" + name, text)};
      std::vector<scan::InputFile> inputs;
      std::vector<scan::InputProblem> problems;
      std::string error;
      ASSERT_TRUE(scan::CollectInputs(options, inputs, problems, error)) << error;
      ASSERT_EQ(inputs.size(), 1u);
      EXPECT_EQ(inputs[0].Class.Kind, c.Kind) << "zema-scan";
      EXPECT_EQ(inputs[0].Class.SniffBinary, c.Sniff) << "zema-scan";
      EXPECT_EQ(worker->Scan(bytes, inputs[0].Class).Reports.size(), scanned ? 1u : 0u) << "zema-scan";
      std::filesystem::remove(options.Paths[0]);
    }
    if (!c.MediaType.empty()) {  // the milter: a part's type, and its name where there is one
      std::string part = "Content-Type: " + std::string(c.MediaType) + "\r\nContent-Transfer-Encoding: base64\r\n";
      if (!c.FileName.empty()) part += "Content-Disposition: attachment; filename=\"" + std::string(c.FileName) + "\"\r\n";
      const std::string message = "From: a@example.test\r\nTo: b@example.test\r\nMIME-Version: 1.0\r\n"
                                  "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\n" +
                                  part + "\r\n" + milter::EncodeTransfer(milter::TransferEncoding::Base64, text, "x\r\n") +
                                  "--m--\r\n";
      milter::MessageVerdict verdict = milter::MessageFilter(*worker, {}).Filter(message, message.find("\r\n\r\n") + 4);
      EXPECT_EQ(verdict.Status, milter::MessageStatus::Scanned) << verdict.Problem;
      EXPECT_EQ(verdict.Findings.size(), scanned ? 1u : 0u) << "milter";
    }
  }
}

}  // namespace
}  // namespace zema::host

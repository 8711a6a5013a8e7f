/*
 * Runs response bodies through FilterBody with scanners built from the real rules and plugin, and
 * checks the verdict, the rewritten body, the reports and the problem text. The runtime is created
 * once for the suite; tests take a worker of their own from it, or lease scanners from a
 * ScannerPool when several threads share them. Settings decide whether a body that cannot be
 * scanned is blocked or passed. The last test needs no runtime and checks the header, error page
 * and tag texts of a reply.
 */
#include "response_filter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "faults/failing_yara.h"
#include "icap_reply.h"
#include "runtime/host_runtime.h"
#include "scanner_pool.h"

namespace zema::icap {
namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// vector, not an error.
std::vector<uint8_t> ReadExample(const std::string& name) {
  std::ifstream in(std::string(ZEMA_EXAMPLES_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<uint8_t> Encoded(ContentCoding coding, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(EncodeBody(coding, bytes, out));
  return out;
}

class ResponseFilterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    host::HostConfig config;
    config.RuleFiles = {ZEMA_RULES_DIR};
    config.PluginPath = ZEMA_PLUGIN;
    std::string error;
    // The suite takes ownership through a raw static pointer, which TearDownTestSuite deletes
    // after the last test. Workers must be gone by then; the tests hold theirs in local variables.
    Runtime = host::HostRuntime::Create(config, error).release();
    ASSERT_NE(Runtime, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete Runtime;
    Runtime = nullptr;
  }
  static host::HostRuntime* Runtime;
};
host::HostRuntime* ResponseFilterTest::Runtime = nullptr;
const host::DocumentClass kHtml = host::DocumentClass::Declared(host::DocumentKind::Html);

TEST_F(ResponseFilterTest, HostilePageBlankedAndEncodedBackTheSameWay) {
  std::vector<uint8_t> page = ReadExample("hostile.html");
  std::unique_ptr<host::FileScanner> scanner = Runtime->NewWorker();
  // The uncoded result is the reference: whatever coding the page arrives in, the filtered body
  // must decode to these same bytes.
  FilterResult identity = FilterBody(*scanner, kHtml, "", page, {});
  ASSERT_EQ(identity.Outcome, Verdict::Changed);
  ASSERT_FALSE(identity.Reports.empty());
  for (auto [coding, name] : {std::pair{ContentCoding::Gzip, "gzip"}, std::pair{ContentCoding::Brotli, "br"},
                              std::pair{ContentCoding::RawDeflate, "deflate"}}) {
    FilterResult result = FilterBody(*scanner, kHtml, name, Encoded(coding, page), {});
    ASSERT_EQ(result.Outcome, Verdict::Changed) << name;
    EXPECT_EQ(result.Decoded, page.size());
    DecodeResult back = DecodeBody(coding, result.Body, {});
    ASSERT_EQ(back.Status, DecodeStatus::Ok);
    // The header name "deflate" is used in practice for both zlib-wrapped and raw streams. A body
    // that came in raw must go out raw, so the coding found on decoding is compared, not just the
    // bytes.
    EXPECT_EQ(back.Coding, coding) << name;
    EXPECT_EQ(back.Bytes, identity.Body) << name;
  }
  // Only the prefix is compared, since the threat names depend on the rules loaded.
  EXPECT_EQ(InfectionHeader(identity.Reports).rfind("X-Infection-Found: Type=0; Resolution=1; Threat=", 0), 0u);
}

// A script the response declares UTF-16 without a byte-order mark is read in that width, its blank
// one character of it.
TEST_F(ResponseFilterTest, DeclaredUtf16ScriptIsReadInItsWidth) {
  std::unique_ptr<host::FileScanner> scanner = Runtime->NewWorker();
  const std::string script = "var s = new ActiveXObject(\"WScript.Shell\");";
  for (bool bigEndian : {false, true}) {
    std::vector<uint8_t> body;
    for (char c : script) {
      // Widens each ASCII character to two bytes: 's' (0x73) becomes 00 73 in big-endian and 73 00
      // in little-endian.
      body.push_back(bigEndian ? 0 : static_cast<uint8_t>(c));
      body.push_back(bigEndian ? static_cast<uint8_t>(c) : 0);
    }
    const std::string type = std::string("application/javascript; charset=") + (bigEndian ? "utf-16be" : "utf-16le");
    FilterResult result = FilterBody(*scanner, host::ClassifyDocument({type, "", body}), "", body, {});
    ASSERT_EQ(result.Outcome, Verdict::Changed) << type;
    // The entire script is replaced by one space, which takes two bytes here. A single-byte blank
    // would not be a whole character in the declared charset.
    const std::vector<uint8_t> blank = bigEndian ? std::vector<uint8_t>{0, ' '} : std::vector<uint8_t>{' ', 0};
    EXPECT_EQ(result.Body, blank) << type;
  }
}

TEST_F(ResponseFilterTest, UnscannableBodiesFollowTheSettings) {
  std::unique_ptr<host::FileScanner> scanner = Runtime->NewWorker();
  std::vector<uint8_t> gz = Encoded(ContentCoding::Gzip, ReadExample("hostile.html"));
  // The cut stream keeps its valid gzip start but loses its end, so it counts as corrupt and not
  // as over a limit.
  gz.resize(gz.size() / 2);
  std::vector<uint8_t> bomb = Encoded(ContentCoding::Gzip, std::vector<uint8_t>(32u << 20, ' '));
  GatewaySettings blocking;
  GatewaySettings passing;
  // Only these two actions are relaxed. The zstd case, an unknown coding, passes under them too;
  // it reuses the cut gzip bytes.
  passing.OnCorrupt = passing.OnLimit = Unscannable::Pass;
  struct Case {
    const char* Encoding;
    // A reference, so the cases share the vectors above without copying them; gz and bomb must
    // outlive the array.
    const std::vector<uint8_t>& Body;
    bool OverLimit;
  } cases[] = {{"gzip", gz, false}, {"gzip", bomb, true}, {"zstd", gz, false}};
  for (const Case& c : cases) {
    FilterResult blocked = FilterBody(*scanner, kHtml, c.Encoding, c.Body, blocking);
    EXPECT_EQ(blocked.Outcome, Verdict::Blocked) << c.Encoding;
    EXPECT_EQ(blocked.OverLimit, c.OverLimit);
    EXPECT_FALSE(blocked.Problem.empty());
    FilterResult passed = FilterBody(*scanner, kHtml, c.Encoding, c.Body, passing);
    EXPECT_EQ(passed.Outcome, Verdict::Unchanged) << c.Encoding;
    // A passed body has the same verdict as one with nothing to filter, so the problem text is
    // what tells the two apart.
    EXPECT_FALSE(passed.Problem.empty());
  }
}

// The engine fails on the marked literal (failing_yara.cc): by default the body is blocked; passed, it
// goes out filtered with the problem, never as a clean body.
TEST_F(ResponseFilterTest, ScanFailureFollowsTheSetting) {
  std::unique_ptr<host::FileScanner> scanner = Runtime->NewWorker();
  const std::string failing = std::string("<script>var s = \"") + zema::testing::kScanFailureMarker + "\";</script>";
  const std::string hostile = "<script>new ActiveXObject('WScript.Shell')</script>";
  const std::vector<uint8_t> alone(failing.begin(), failing.end());
  // The hostile script comes first and the failing one second, so one body holds both a finding
  // and a failure.
  const std::string both = hostile + failing;
  GatewaySettings passing;
  passing.OnScanFailure = Unscannable::Pass;

  FilterResult blocked = FilterBody(*scanner, kHtml, "", alone, {});
  EXPECT_EQ(blocked.Outcome, Verdict::Blocked);
  EXPECT_NE(blocked.Problem.find("YARA error"), std::string::npos) << blocked.Problem;
  FilterResult passed = FilterBody(*scanner, kHtml, "", alone, passing);
  EXPECT_EQ(passed.Outcome, Verdict::Unchanged);
  EXPECT_NE(passed.Problem.find("not scanned completely"), std::string::npos) << passed.Problem;
  FilterResult filtered = FilterBody(*scanner, kHtml, "", std::vector<uint8_t>(both.begin(), both.end()), passing);
  EXPECT_EQ(filtered.Outcome, Verdict::Changed);
  // The one report is for the hostile script; the failure in the other script must not discard it.
  EXPECT_EQ(filtered.Reports.size(), 1u);
  EXPECT_FALSE(filtered.Problem.empty());
}

TEST_F(ResponseFilterTest, BinaryBodiesAndDocumentLimits) {
  std::unique_ptr<host::FileScanner> scanner = Runtime->NewWorker();
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                              0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0};
  // A body without a Content-Type is sniffed; one declared text/html is a page whatever its bytes.
  FilterResult binary = FilterBody(*scanner, host::ClassifyDocument({}), "", png, {});
  EXPECT_EQ(binary.Outcome, Verdict::Unchanged);
  EXPECT_NE(binary.Problem.find("image/png"), std::string::npos) << binary.Problem;
  std::vector<uint8_t> disguised = png;
  std::string hostile = "<script>new ActiveXObject('WScript.Shell')</script>";
  disguised.insert(disguised.end(), hostile.begin(), hostile.end());
  EXPECT_EQ(FilterBody(*scanner, kHtml, "", disguised, {}).Outcome, Verdict::Changed);

  std::string deep;
  // 600 open elements go past the depth limit. That is recorded in Limits and not in Problem, and
  // the harmless script leaves the body unchanged.
  for (int i = 0; i < 600; ++i) deep += "<div>";
  deep += "<script>var a = 1;</script>";
  FilterResult limited = FilterBody(*scanner, kHtml, "", std::vector<uint8_t>(deep.begin(), deep.end()), {});
  EXPECT_EQ(limited.Outcome, Verdict::Unchanged);
  EXPECT_TRUE(limited.Problem.empty());
  EXPECT_EQ(limited.Limits, std::vector<host::LimitKind>{host::LimitKind::Depth});
}

TEST_F(ResponseFilterTest, PoolSharedByThreads) {
  ScannerPool pool(*Runtime);
  std::vector<uint8_t> hostile = ReadExample("hostile.html");
  std::vector<uint8_t> benign = ReadExample("benign.html");
  constexpr int kThreads = 6;
  // Several threads count into this, so it has to be atomic.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while threads run. The rest is captured
    // by reference, which holds because the threads are joined before those locals go away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        // The lease lasts for one iteration, so the scanner returns to the pool before the next
        // Acquire and is used again for other bodies.
        ScannerPool::Lease lease = pool.Acquire();
        ASSERT_NE(lease.get(), nullptr);
        // Alternates the pages within a thread and between threads: at i = 0 threads 0, 2 and 4
        // filter the hostile page and 1, 3 and 5 the benign one. State left over in a reused
        // scanner would show up as a wrong verdict.
        bool bad = (i + t) % 2 == 0;
        FilterResult r = FilterBody(*lease.get(), kHtml, "", bad ? hostile : benign, {});
        if ((r.Outcome == Verdict::Changed) != bad) ++wrong;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
  // All leases are back after the joins. The 120 requests may leave between one and six idle
  // scanners, depending on how far the threads overlapped.
  EXPECT_GE(pool.Idle(), 1u);
  EXPECT_LE(pool.Idle(), static_cast<size_t>(kThreads));  // one scanner per concurrent request, no more
}

TEST(IcapReply, HeaderAndErrorPage) {
  auto report = [](host::BlockAction action, std::string name) {
    host::BlockReport r;
    r.Action = action;
    r.Name = std::move(name);
    return r;
  };
  std::vector<host::BlockReport> reports = {
      report(host::BlockAction::Blanked, "RuleA"), report(host::BlockAction::Removed, ""),
      report(host::BlockAction::Blanked, "Rule;\nB"), report(host::BlockAction::Blanked, "RuleA")};
  // The unnamed report adds nothing and the second RuleA is dropped as a duplicate. The semicolon
  // and the newline in "Rule;\nB" each become '?', since they would otherwise end the field or the
  // header line.
  EXPECT_EQ(InfectionHeader(reports), "X-Infection-Found: Type=0; Resolution=1; Threat=RuleA, Rule??B;");
  // With no named report there is no header at all, not one with an empty threat.
  EXPECT_EQ(InfectionHeader({reports[1]}), "");
  std::string page = ErrorPage("unknown content coding \"<x>\"");
  // The problem text can quote what the response sent, so it must be escaped before it goes into
  // the page.
  EXPECT_NE(page.find("&quot;&lt;x&gt;&quot;"), std::string::npos);
  // Relies on Content-Length being the third header in the list.
  EXPECT_EQ(ErrorPageHeaders(page.size())[2], "Content-Length: " + std::to_string(page.size()));
  // ICAP clients drop cached replies when the tag changes, so different rules need different tags.
  EXPECT_NE(IsTag("rules a"), IsTag("rules b"));
  EXPECT_LE(IsTag("rules a").size(), 26u);  // c-icap's limit
}

}  // namespace
}  // namespace zema::icap

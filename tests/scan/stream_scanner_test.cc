// The stream scanner against the whole-document scan: every piece size gives FileScanner::Scan's
// bytes and reports, and what is held stays the open carrier, not the page.
#include "runtime/stream_scanner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "carrier_cases.h"
#include "runtime/host_runtime.h"

namespace zema::host {
namespace {

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> Example(const std::string& name) {
  std::ifstream in(std::string(ZEMA_EXAMPLES_DIR) + "/" + name, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

std::vector<uint8_t> Utf16(std::string_view text, bool bigEndian, bool mark) {
  std::vector<uint8_t> out = EncodeText(text, bigEndian ? TextEncoding::Utf16Be : TextEncoding::Utf16Le);
  const uint8_t first = bigEndian ? 0xFE : 0xFF, second = bigEndian ? 0xFF : 0xFE;
  if (mark) out.insert(out.begin(), {first, second});
  return out;
}

class StreamScannerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    HostConfig config;
    config.RuleFiles = {ZEMA_RULES_DIR};
    config.PluginPath = ZEMA_PLUGIN_PATH;
    std::string error;
    Runtime = HostRuntime::Create(config, error).release();
    ASSERT_NE(Runtime, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete Runtime;
    Runtime = nullptr;
  }

  struct Streamed {
    std::vector<uint8_t> Out;
    FileOutcome Outcome;
    size_t MostHeld = 0;
  };
  static DocumentClass ClassOf(DocumentKind kind, std::optional<TextEncoding> label) {
    DocumentClass document = DocumentClass::Declared(kind);
    document.Encoding = label.value_or(TextEncoding::Bytes);
    if (label) document.Charset = *label == TextEncoding::Utf16Be ? "utf-16be" : "utf-16le";
    return document;
  }
  static Streamed Stream(FileScanner& worker, const std::vector<uint8_t>& page, size_t piece,
                         const DocumentClass& document, size_t replay = StreamScanner::kReplayBytes) {
    StreamScanner stream(worker, replay);
    stream.Begin(document);
    Streamed s;
    for (size_t at = 0; at < page.size(); at += piece) {
      stream.Feed(std::span(page).subspan(at, std::min(piece, page.size() - at)), s.Out);
      s.MostHeld = std::max(s.MostHeld, stream.Held());
    }
    stream.Finish(s.Out);
    s.Outcome = stream.Outcome();
    return s;
  }
  // Streams page in pieces of each size and compares with one whole scan.
  static void ExpectSameAsWholeScan(const std::vector<uint8_t>& page, const std::string& name,
                                    DocumentKind kind = DocumentKind::Html,
                                    std::optional<TextEncoding> label = std::nullopt) {
    ExpectSameAsWholeScan(page, name, ClassOf(kind, label));
  }
  static void ExpectSameAsWholeScan(const std::vector<uint8_t>& page, const std::string& name,
                                    const DocumentClass& document, bool removeScripts = false) {
    ScanSettings settings = Runtime->Config().Settings;
    settings.RemoveScripts = removeScripts;
    auto worker = std::make_unique<FileScanner>(Runtime->Plugin(), settings);
    FileOutcome whole = worker->Scan(page, document);
    // The readings after the first start at its first edit, or once it has handed on the replay
    // limit: at once, early, and (the pages here are short) at the first edit.
    for (size_t replay : {size_t{0}, size_t{100}, StreamScanner::kReplayBytes})
    for (size_t piece : {size_t{1}, size_t{2}, size_t{7}, size_t{4096}, page.size() + 1}) {
      Streamed s = Stream(*worker, page, piece, document, replay);
      ASSERT_EQ(std::string(s.Out.begin(), s.Out.end()), std::string(whole.Filtered.begin(), whole.Filtered.end()))
          << name << " in pieces of " << piece << ", replay " << replay;
      EXPECT_EQ(s.Outcome.Unscanned.size(), whole.Unscanned.size()) << name;
      EXPECT_EQ(s.Outcome.Changed, whole.Changed) << name;
      EXPECT_EQ(s.Outcome.Blocks, whole.Blocks) << name;
      ASSERT_EQ(s.Outcome.Reports.size(), whole.Reports.size()) << name;
      for (size_t i = 0; i < whole.Reports.size(); ++i) {
        EXPECT_EQ(s.Outcome.Reports[i].Offset, whole.Reports[i].Offset) << name;
        EXPECT_EQ(s.Outcome.Reports[i].Name, whole.Reports[i].Name) << name;
      }
    }
  }
  static HostRuntime* Runtime;
};
HostRuntime* StreamScannerTest::Runtime = nullptr;

TEST_F(StreamScannerTest, EveryCarrierComesOutAsTheWholeScanHasIt) {
  for (const tests::CarrierCase& c : tests::kCarrierCases) {
    const DocumentClass declared = ClassifyDocument({c.Type});
    if (declared.Kind != DocumentKind::Html || !declared.Charset.empty()) {
      // As declared: XML and converted pages are read whole; the stream gives what Scan gives.
      ExpectSameAsWholeScan(Bytes(c.Page), c.Name, declared);
      continue;
    }
    // Text before and after, so the carrier does not start the first piece or end the last.
    std::string page = "<p>before</p>" + std::string(c.Page) + "<p>after</p>";
    ExpectSameAsWholeScan(Bytes(page), c.Name);
    ExpectSameAsWholeScan(Utf16(page, false, true), std::string(c.Name) + " utf-16le");
    ExpectSameAsWholeScan(Utf16(page, true, false), std::string(c.Name) + " utf-16be label", DocumentKind::Html,
                          TextEncoding::Utf16Be);
  }
}

TEST_F(StreamScannerTest, ExamplePagesAndScripts) {
  for (const char* name : {"hostile.html", "benign.html", "carriers.html", "carriers-benign.html", "packed.html",
                           "broken.html", "utf16le.html"})
    ExpectSameAsWholeScan(Example(name), name);
  ExpectSameAsWholeScan(Example("dropper.js"), "dropper.js", DocumentKind::Script);
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>" CARRIER_HOSTILE "</script></svg>";
  ExpectSameAsWholeScan(Bytes(svg), "svg", DocumentKind::Svg);
  // A surrogate pair split between pieces, a lone surrogate and an odd last byte.
  std::vector<uint8_t> odd = Utf16("<p>\xF0\x9F\x98\x80</p><script>" CARRIER_HOSTILE "</script>", false, true);
  odd.insert(odd.begin() + 8, {0x00, 0xD8});
  odd.push_back('x');
  ExpectSameAsWholeScan(odd, "odd utf-16");
  // Undeclared, with ISO-2022-JP's escapes first past the prescan: read both ways, as Scan reads it.
  const std::string late = std::string(3000, ' ') + "<scr\x1b(Bipt>" CARRIER_HOSTILE "</script><p>x</p>";
  ExpectSameAsWholeScan(Bytes(late), "late iso-2022-jp escape");
  // ...and past the part kept for that reading: not scanned, and nothing of the script sent.
  const std::string far = std::string(1300000, ' ') + "<scr\x1b(Bipt>" CARRIER_HOSTILE "</script>";
  std::unique_ptr<FileScanner> worker = Runtime->NewWorker();
  Streamed s = Stream(*worker, Bytes(far), 65536, DocumentClass::Declared(DocumentKind::Html));
  EXPECT_EQ(s.Outcome.Unscanned.size(), 1u);
  EXPECT_EQ(std::string(s.Out.begin(), s.Out.end()).find("ActiveX"), std::string::npos);
}

// Pages whose edits make new markup: the whole scan reads them again as filtered, and so must the
// stream, or what one reading leaves becomes script in the next.
TEST_F(StreamScannerTest, APageReshapedByItsEditsIsReadAgain) {
  const std::string tail = "new ActiveXObject(\"WScript.Shell\")";
  struct Case {
    const char* Name;
    std::string Page;
    bool Remove;
  };
  const Case cases[] = {
      {"select readings, removed", "<select><svg><script><![CDATA[ a </script> ]]></p>" + tail, true},
      {"select readings, a breakout blanked", "<select><svg><script>" + tail + "<p>x</script><style><img src=x onerror='" + tail + "'></style>", false},
      {"select readings, detected", "<select><svg><script><![CDATA[ \"WScript.Shell\" </script> ]]></p>" + tail, false},
  };
  for (const Case& c : cases) {
    // Past the prescan, so that the first reading hands bytes on before the edit.
    const std::string page = "<p>" + std::string(3000, 'x') + "</p>" + c.Page + "<p>after</p>";
    ExpectSameAsWholeScan(Bytes(page), c.Name, DocumentClass::Declared(DocumentKind::Html), c.Remove);
  }
}

TEST_F(StreamScannerTest, HoldsTheOpenCarrierNotThePage) {
  // 4 MB of text with a small script every 4 KB, and one 300 KB script in the middle.
  std::string page, filler(4000, 'x');
  for (int i = 0; i < 1000; ++i) {
    page += "<p>" + filler + "</p><script>var a" + std::to_string(i) + " = 1;</script>";
    if (i == 500) page += "<script>/*" + std::string(300000, ' ') + "*/" CARRIER_HOSTILE "</script>";
  }
  std::unique_ptr<FileScanner> worker = Runtime->NewWorker();
  Streamed s = Stream(*worker, Bytes(page), 16384, DocumentClass::Declared(DocumentKind::Html));
  EXPECT_TRUE(s.Outcome.Changed);
  EXPECT_LT(s.MostHeld, 300000u + 2 * 16384);
  EXPECT_GT(s.MostHeld, 300000u - 16384);
  FileOutcome whole = worker->Scan(Bytes(page), DocumentKind::Html);
  EXPECT_EQ(s.Out, whole.Filtered);
}

}  // namespace
}  // namespace zema::host

// MessageFilter over real messages with the real plug-in and the bundled rules: each kind of part
// that carries script is found, decoded, blanked and put back in its own transfer encoding, and no
// byte outside the changed part moves.
#include "message_filter.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "carrier_cases.h"
#include "faults/failing_yara.h"
#include "mime_parts.h"
#include "runtime/host_runtime.h"
#include "transfer_codec.h"
#include "verdict_text.h"

namespace zema::milter {
namespace {

// The script sits on one line and has its own tags, so the same text can go into a page whatever
// that page's transfer encoding or charset.
const std::string kHostile = "<script>var s = new ActiveXObject(\"WScript.Shell\"); s.Run(\"calc\");</script>";
// Bare script without tags, for the parts that are script as a whole: the `run.js` attachment and
// the `text/jscript` body.
const std::string kHostileJs = "var s = new ActiveXObject(\"WScript.Shell\");\r\ns.Run(\"calc\");\r\n";
// Text stands on both sides of the script, so a test can tell blanking the script from dropping
// the page. It is built from `kHostile`, which therefore has to be defined above it: constants in
// one source file are initialised in the order they are written.
const std::string kPage = "<html><body>\r\n<p>Hello reader, here is the news.</p>\r\n" + kHostile +
                          "\r\n<p>See you next week.</p>\r\n</body></html>\r\n";

std::string Base64(std::string_view bytes) { return EncodeTransfer(TransferEncoding::Base64, bytes, "x\r\n"); }
std::string Qp(std::string_view bytes) { return EncodeTransfer(TransferEncoding::QuotedPrintable, bytes, "x\r\n"); }

// Widens by putting a zero byte after each character, so "Hi" becomes 48 00 69 00. This is right
// for ASCII input alone. The braces make a two-character string, which keeps the zero byte; a C
// string literal would end at it.
std::string Utf16Le(std::string_view ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

class MessageFilterTest : public ::testing::Test {
 protected:
  // The runtime loads the bundled rules and the plug-in once for the whole suite, and the tests
  // share it. GMime has to be initialised before a message is parsed.
  static void SetUpTestSuite() {
    g_mime_init();
    host::HostConfig config;
    config.RuleFiles = {ZEMA_RULES_DIR};
    config.PluginPath = ZEMA_PLUGIN_PATH;
    std::string error;
    // Ownership passes to a raw static pointer because the runtime must outlive each fixture
    // object; `TearDownTestSuite` deletes it.
    Runtime = host::HostRuntime::Create(config, error).release();
    ASSERT_NE(Runtime, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete Runtime;
    g_mime_shutdown();
  }

  // The filter takes the whole message plus the offset of its body, which starts just past the
  // first blank line. For "A: b\r\n\r\nhi" the search gives 4 and the body starts at 8. The
  // verdict's `Body` covers the text from that offset on, so callers put the original header back
  // in front of it to get a full message.
  MessageVerdict Filter(const std::string& message, const MessageLimits& limits = {}) {
    size_t body = message.find("\r\n\r\n");
    EXPECT_NE(body, std::string::npos);
    MessageFilter filter(*Worker_, limits);
    return filter.Filter(message, body + 4);
  }

  // The decoded content of a part, as a mail reader gets it.
  static std::string PartContent(const std::string& message, const std::string& number) {
    // Part numbers are dotted paths such as "2.2". If no part has the number the result is empty,
    // and a check that some text is gone would then pass by itself; the check for kept text is
    // what notices a lost part.
    for (tests::LeafPart& part : tests::LeafParts(message))
      if (part.Number == number) return part.Content;
    return {};
  }

  static host::HostRuntime* Runtime;
  // GoogleTest builds a new fixture object for each test, so each test gets its own worker. The
  // initialiser runs after `SetUpTestSuite` has set `Runtime`.
  std::unique_ptr<host::FileScanner> Worker_ = Runtime->NewWorker();
};

host::HostRuntime* MessageFilterTest::Runtime = nullptr;

// `Kept` and `Removed` are compared with the part's decoded bytes, still in the part's own
// charset, so the UTF-16 cases pass widened strings. A message must hold exactly one hostile
// script, in `Part`, because the test expects a single finding.
struct MessageCase {
  const char* Name;
  std::string Message;
  std::string Part;     // the part that holds the script
  std::string Kept;     // text of that part that must survive, decoded
  std::string Removed;  // text that must be gone from it
};

// Ends with the blank line that closes the header, so the body can be appended directly. A
// non-empty `extra` must end in CRLF itself, or the blank line would merge with it and the header
// would run on into the body.
std::string Headers(const std::string& contentType, const std::string& extra = "") {
  return "From: news@example.test\r\nTo: reader@example.test\r\nSubject: news\r\nMIME-Version: 1.0\r\n"
         "Content-Type: " +
         contentType + "\r\n" + extra + "\r\n";
}

// kPage with bytes put in front of its script's text: in UTF-16LE, or narrow.
std::string ScriptStartingWith(const std::string& first, bool utf16) {
  // "<script>" is 8 characters long, so `at` is the index of the first character of the script's
  // text.
  const size_t at = kPage.find("<script>") + 8;
  // `first` goes in as raw bytes, already in its final width. Widening it along with the page
  // would turn the bytes 00 20 into 00 00 20 00, which is two characters instead of the one
  // U+2000.
  return utf16 ? Utf16Le(kPage.substr(0, at)) + first + Utf16Le(kPage.substr(at))
               : kPage.substr(0, at) + first + kPage.substr(at);
}

std::vector<MessageCase> Cases() {
  using namespace std::string_literals;
  // Header and body of a harmless part, without its boundary line. Placed ahead of the script
  // part, it makes the expected number 2, which shows that parts are counted and not just the
  // first one taken.
  const std::string text = "Content-Type: text/plain\r\n\r\nPlain words only.\r\n";
  // In the quoted-printable case the run of 90 letters is longer than an encoded line may be and
  // the accented letter needs escapes, so both soft breaks and escapes have to survive. In the
  // forwarded message, part 2 is the message/rfc822 part and the multipart inside it adds no level
  // of its own, hence "2.2" for its second child. The SVG case looks for "WScript" because the dot
  // is written as a character reference: "WScript.Shell" is not in the raw text even before
  // filtering, so its absence would prove nothing.
  return {
      {"plain html", Headers("text/html; charset=utf-8") + kPage, "1", "Hello reader", "WScript.Shell"},
      {"base64", Headers("text/html", "Content-Transfer-Encoding: base64\r\n") + Base64(kPage), "1", "Hello reader",
       "WScript.Shell"},
      {"quoted-printable",
       Headers("text/html", "Content-Transfer-Encoding: quoted-printable\r\n") +
           Qp(kPage + "<p>" + std::string(90, 'w') + " caf\xC3\xA9</p>\r\n"),
       "1", "caf\xC3\xA9", "WScript.Shell"},
      {"multipart/alternative",
       Headers("multipart/alternative; boundary=\"b1\"") + "--b1\r\n" + text +
           "--b1\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64(kPage) +
           "--b1--\r\n",
       "2", "Hello reader", "WScript.Shell"},
      {"forwarded message",
       Headers("multipart/mixed; boundary=\"outer\"") + "--outer\r\n" + text +
           "--outer\r\nContent-Type: message/rfc822\r\n\r\nFrom: x@example.test\r\nSubject: fw\r\n"
           "Content-Type: multipart/alternative; boundary=\"inner\"\r\n\r\n--inner\r\n" +
           text + "--inner\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
           Qp(kPage) + "--inner--\r\n\r\n--outer--\r\n",
       "2.2", "Hello reader", "WScript.Shell"},
      {"html attachment",
       Headers("multipart/mixed; boundary=\"m\"") + "--m\r\n" + text +
           "--m\r\nContent-Type: application/octet-stream; name=\"invoice.htm\"\r\n"
           "Content-Disposition: attachment; filename=\"invoice.htm\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           Base64(kPage) + "--m--\r\n",
       "2", "Hello reader", "WScript.Shell"},
      {"js attachment",
       Headers("multipart/mixed; boundary=\"m\"") + "--m\r\n" + text +
           "--m\r\nContent-Type: application/octet-stream\r\n"
           "Content-Disposition: attachment; filename=\"run.js\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           Base64(kHostileJs) + "--m--\r\n",
       "2", "", "WScript.Shell"},
      // A declared page is scanned whatever its first bytes: these are gzip's.
      {"html attachment that starts like gzip",
       Headers("multipart/mixed; boundary=\"m\"") + "--m\r\n" + text +
           "--m\r\nContent-Type: application/octet-stream; name=\"invoice.html\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" +
           Base64("\x1F\x8B\x08" + kPage) + "--m--\r\n",
       "2", "Hello reader", "WScript.Shell"},
      {"text/jscript part", Headers("text/jscript") + kHostileJs, "1", "", "WScript.Shell"},
      {"utf-16 label without a mark, read as browsers do (little-endian)",
       Headers("text/html; charset=utf-16", "Content-Transfer-Encoding: base64\r\n") + Base64(Utf16Le(kPage)), "1",
       Utf16Le("Hello reader"), Utf16Le("WScript.Shell")},
      // Read as the browser reads the part: ISO-2022-JP by its charset, XML types as XML.
      {"iso-2022-jp page with escapes in its markup",
       Headers("text/html; charset=ISO-2022-JP", "Content-Transfer-Encoding: 7bit\r\n") +
           "<html><body>\r\n<p>Hello reader \x1b$B$\"\x1b(B</p>\r\n<scr\x1b(Bipt>var s = new ActiveXObject(\"WScript.Shell\");"
           "</script>\r\n</body></html>\r\n",
       "1", "Hello reader \x1b$B$\"\x1b(B", "WScript.Shell"},
      {"svg attachment with references in its script",
       Headers("multipart/mixed; boundary=\"m\"") + "--m\r\n" + text +
           "--m\r\nContent-Type: image/svg+xml; name=\"chart.svg\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           Base64("<svg xmlns=\"http://www.w3.org/2000/svg\"><text>Hello reader</text><script>var s = new "
                  "ActiveXObject(&quot;WScript&#x2E;Shell&quot;);</script></svg>\r\n") +
           "--m--\r\n",
       "2", "Hello reader", "WScript"},
      {"utf-16le without a mark",
       Headers("text/html; charset=utf-16le", "Content-Transfer-Encoding: base64\r\n") + Base64(Utf16Le(kPage)), "1",
       Utf16Le("Hello reader"), Utf16Le("WScript.Shell")},
      // Scripts whose first bytes would pass for another width: U+2000 (00 20) in UTF-16LE, a NUL.
      {"utf-16le script starting with U+2000",
       Headers("text/html; charset=utf-16le", "Content-Transfer-Encoding: base64\r\n") +
           Base64(ScriptStartingWith("\x00\x20"s, true)),
       "1", Utf16Le("Hello reader"), Utf16Le("WScript.Shell")},
      {"script with a NUL in its first string",
       Headers("text/html", "Content-Transfer-Encoding: base64\r\n") + Base64(ScriptStartingWith("\"\0\";"s, false)),
       "1", "Hello reader", "WScript.Shell"},
  };
}

// Runs each message through the filter, compares the body before and after byte by byte, then
// decodes the changed part and filters the result once more. The assertions that end the test
// early guard the steps after them, such as indexing `Findings[0]`.
TEST_F(MessageFilterTest, EveryKindOfScriptPartIsBlankedInPlace) {
  for (const MessageCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    MessageVerdict verdict = Filter(c.Message);
    ASSERT_EQ(verdict.Status, MessageStatus::Scanned) << verdict.Problem;
    ASSERT_EQ(verdict.Findings.size(), 1u);
    EXPECT_EQ(verdict.Findings[0].Part, c.Part);
    EXPECT_EQ(verdict.Findings[0].Block.Name, "ActiveXShell");
    ASSERT_TRUE(verdict.BodyChanged);

    // Offsets below are relative to the body, since `verdict.Body` has no header.
    size_t bodyOffset = c.Message.find("\r\n\r\n") + 4;
    std::string before = c.Message.substr(bodyOffset);
    std::string after = verdict.Body;
    // Only the changed part's content differs: the differing stretch crosses no boundary line and
    // no part header, and the length of the rest is unchanged.
    size_t head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
    // The tail may not reach back into the head, or shared bytes would be counted twice. With
    // "aab" before and "ab" after, the head is 1 and the tail stops at 1, leaving "a" as the
    // changed stretch; without the bound the tail would reach 2 and the change would look empty.
    size_t tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
      ++tail;
    // Taken from the original body, so it shows which of the sender's bytes were replaced.
    std::string changed = before.substr(head, before.size() - head - tail);
    // A line starting with "--" in this stretch would mean that a boundary was touched; the page
    // itself has no such line.
    EXPECT_EQ(changed.find("\n--"), std::string::npos);
    EXPECT_EQ(changed.find("Content-"), std::string::npos);

    // The filtered message is the untouched header plus the new body, so it can be parsed and
    // filtered again like a received one.
    std::string filtered = c.Message.substr(0, bodyOffset) + after;
    std::string part = PartContent(filtered, c.Part);
    EXPECT_EQ(part.find(c.Removed), std::string::npos);
    // The script-only cases have an empty `Kept`, which `find` locates at 0 in any string, so for
    // them the check for removed text carries the weight.
    EXPECT_NE(part.find(c.Kept), std::string::npos);
    // A second pass finds nothing left.
    MessageVerdict again = Filter(filtered);
    // The blanked script must no longer match the rules, and the filter must not edit its own
    // output again.
    EXPECT_TRUE(again.Findings.empty());
    EXPECT_FALSE(again.BodyChanged);
  }
}

// The engine fails on the marked literal (failing_yara.cc): the message is not vouched for as clean,
// while what was found in another part stands, with its edit.
TEST_F(MessageFilterTest, AScanFailureIsTheMessagesProblem) {
  // The marker sits in a string inside a script block, so the failure arises while scanning part
  // 1; part 2 holds the ordinary hostile page.
  const std::string failing = std::string("<script>var s = \"") + zema::testing::kScanFailureMarker + "\";</script>";
  const std::string message = Headers("multipart/mixed; boundary=\"m\"") + "--m\r\nContent-Type: text/html\r\n\r\n" +
                              failing + "\r\n--m\r\nContent-Type: text/html\r\n\r\n" + kPage + "--m--\r\n";
  MessageVerdict verdict = Filter(message);
  // The failure decides the status even though part 2 has a finding. The finding and the changed
  // body are still reported next to it.
  EXPECT_EQ(verdict.Status, MessageStatus::ScanFailed);
  EXPECT_EQ(verdict.ScanFailed, std::vector<std::string>{"1"});
  EXPECT_NE(verdict.Problem.find("part 1 not scanned completely: "), std::string::npos) << verdict.Problem;
  ASSERT_EQ(verdict.Findings.size(), 1u);
  EXPECT_EQ(verdict.Findings[0].Part, "2");
  EXPECT_TRUE(verdict.BodyChanged);
  // `rfind` with position 0 can match at index 0 alone, so this tests how the value starts:
  // "incomplete" comes ahead of what was blanked. The next check finds the failed part named in
  // the same value.
  EXPECT_EQ(HeaderValue(verdict, FindingAction::Blank).rfind("incomplete; blanked ActiveXShell", 0), 0u) << HeaderValue(verdict, FindingAction::Blank);
  EXPECT_NE(HeaderValue(verdict, FindingAction::Blank).find("scan-failed part=1"), std::string::npos) << HeaderValue(verdict, FindingAction::Blank);
}

// The carrier table every door is tested with: each page as a mail part of its type, base64, comes
// out of the filter as the table says (a twin unchanged).
TEST_F(MessageFilterTest, SharedCarrierTable) {
  // The page is the message's sole part, so its number is "1" in the comparison at the end of the
  // loop.
  for (const host::tests::CarrierCase& c : host::tests::kCarrierCases) {
    SCOPED_TRACE(c.Name);
    const std::string message = Headers(std::string(c.Type), "Content-Transfer-Encoding: base64\r\n") +
                                Base64(std::string(c.Page));
    MessageVerdict verdict = Filter(message);
    ASSERT_EQ(verdict.Status, MessageStatus::Scanned) << verdict.Problem;
    // An entry without a `Filtered` value is one that must come through unchanged.
    if (!c.Filtered) {
      EXPECT_FALSE(verdict.BodyChanged);
      continue;
    }
    ASSERT_TRUE(verdict.BodyChanged);
    const std::string filtered = message.substr(0, message.find("\r\n\r\n") + 4) + verdict.Body;
    // The comparison is of decoded content and is exact: unlike the searches for kept and removed
    // text above, it would notice a single wrong byte in the page.
    EXPECT_EQ(PartContent(filtered, "1"), *c.Filtered);
  }
}

// The bundled examples as attachments named as they are: each hostile one is found and filtered so
// that a second pass finds nothing; the benign ones pass unchanged.
TEST_F(MessageFilterTest, BundledExamplesAsAttachments) {
  // Counts the examples really tested. With an empty or wrong directory the loop would check
  // nothing and the test would pass, so at least nine are demanded at the end.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(ZEMA_EXAMPLES_DIR)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || !(name.ends_with(".html") || name.ends_with(".js"))) continue;
    SCOPED_TRACE(name);
    ++files;
    // Binary mode keeps the bytes as they are on disk, with no line-ending conversion. The `{}` in
    // the next line is the end-of-stream iterator.
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), {}};
    // The declared type says nothing about the content, so the file name's extension is what marks
    // the attachment as a page or a script.
    const std::string message = Headers("multipart/mixed; boundary=\"m\"") +
                                "--m\r\nContent-Type: text/plain\r\n\r\nSee the attachment.\r\n"
                                "--m\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
                                "filename=\"" + name + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                                Base64(content) + "--m--\r\n";
    MessageVerdict verdict = Filter(message);
    ASSERT_EQ(verdict.Status, MessageStatus::Scanned) << verdict.Problem;
    const bool benign = name == "benign.html" || name == "carriers-benign.html";
    // Checks both directions at once: a benign file with a finding fails, and so does a hostile
    // file without one.
    EXPECT_EQ(FirstFound(verdict) == nullptr, benign);
    if (benign) continue;
    ASSERT_TRUE(verdict.BodyChanged);
    MessageVerdict again = Filter(message.substr(0, message.find("\r\n\r\n") + 4) + verdict.Body);
    EXPECT_EQ(FirstFound(again), nullptr);
  }
  EXPECT_GE(files, 9u);
}

TEST_F(MessageFilterTest, BenignNewsletterIsLeftAlone) {
  std::string html =
      "<html><body><h1>Our news</h1><script>var year = new Date().getFullYear();"
      "document.getElementById('y').textContent = year;</script><p>Bye</p></body></html>\r\n";
  std::string message = Headers("multipart/alternative; boundary=\"nl\"") +
                        "--nl\r\nContent-Type: text/plain\r\n\r\nOur news\r\n"
                        "--nl\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
                        Qp(html) + "--nl--\r\n";
  MessageVerdict verdict = Filter(message);
  EXPECT_EQ(verdict.Status, MessageStatus::Scanned);
  // The HTML part was counted as carrying script, so the lack of findings comes from scanning it
  // and not from passing it over. The text/plain part is not counted.
  EXPECT_EQ(verdict.ScriptParts, 1u);
  EXPECT_TRUE(verdict.Findings.empty());
  EXPECT_FALSE(verdict.BodyChanged);
}

TEST_F(MessageFilterTest, UntrustworthyStructureIsMalformed) {
  // Each message carries the hostile page, but in a structure that mail readers may take apart
  // differently. MIME allows no base64 on a message/rfc822 part. The control bytes in the header
  // name include a terminal escape sequence, which gives the printable-ASCII check below something
  // to catch.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"multipart without a boundary",
       Headers("multipart/mixed") + "--x\r\nContent-Type: text/html\r\n\r\n" + kPage + "--x--\r\n"},
      {"two content types",
       "From: a@example.test\r\nContent-Type: text/plain\r\nContent-Type: text/html\r\n\r\n" + kPage},
      {"a header name with a control byte",
       "From: a@example.test\r\nX-Bad\x01\x1b[2J: x\r\nContent-Type: text/html\r\n\r\n" + kPage},
      {"forwarded message in base64",
       Headers("multipart/mixed; boundary=\"m\"") +
           "--m\r\nContent-Type: message/rfc822\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           Base64("Content-Type: text/html\r\n\r\n" + kPage) + "--m--\r\n"},
      {"multipart whose boundary never comes",
       Headers("multipart/mixed; boundary=\"never\"") + "--other\r\nContent-Type: text/html\r\n\r\n" + kPage},
  };
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    MessageVerdict verdict = Filter(message);
    EXPECT_EQ(verdict.Status, MessageStatus::Malformed);
    EXPECT_FALSE(verdict.Problem.empty());
    // It goes into replies, headers and log lines: nothing of the sender's but printable ASCII.
    for (char c : verdict.Problem) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << verdict.Problem;
    // A malformed message is reported and not edited, although it holds a script that would be
    // blanked in a well-formed one.
    EXPECT_FALSE(verdict.BodyChanged);
  }
}

TEST_F(MessageFilterTest, LimitsStopTheScan) {
  // Four levels of multipart around the page, and six parts in all.
  std::string nested = "Content-Type: text/html\r\n\r\n" + kPage;
  // Each pass wraps the text so far in another multipart with its own boundary, from "l0"
  // innermost to "l3" outermost, so that no inner closing line can end an outer level.
  for (int level = 0; level < 4; ++level) {
    std::string b = "l" + std::to_string(level);
    nested =
        "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b + "\r\n" + nested + "--" + b + "--\r\n";
  }
  // `nested` begins with its own Content-Type line, which continues the header started here.
  // `Headers` would not fit, as it closes the header block.
  std::string message = "From: a@example.test\r\nMIME-Version: 1.0\r\n" + nested;
  // With the default limits the script is found, so the results below come from the lowered limits
  // and not from the nesting as such.
  EXPECT_EQ(Filter(message).Findings.size(), 1u);

  MessageLimits shallow;
  // One less than the four multiparts around the page. The page is then not reached, and the
  // findings stay empty.
  shallow.MaxDepth = 3;
  MessageVerdict deep = Filter(message, shallow);
  EXPECT_EQ(deep.Status, MessageStatus::OverLimit);
  EXPECT_NE(deep.Problem.find("deeper than 3"), std::string::npos);
  EXPECT_TRUE(deep.Findings.empty());

  MessageLimits few;
  // The message has a single leaf, so going over 4 shows that the multiparts count as parts too.
  few.MaxParts = 4;
  MessageVerdict many = Filter(message, few);
  EXPECT_EQ(many.Status, MessageStatus::OverLimit);
  EXPECT_NE(many.Problem.find("more than 4 MIME parts"), std::string::npos);

  // A part over the host's document size limit was not read: past a limit, not clean.
  host::ScanSettings small;
  // The page is longer than 64 bytes. The limit belongs to the scanner's settings and not to
  // `MessageLimits`, so this check builds its own scanner on the shared plug-in instead of using
  // `Worker_`.
  small.Limits.MaxDocumentBytes = 64;
  host::FileScanner scanner(Runtime->Plugin(), small);
  MessageVerdict large = MessageFilter(scanner, {}).Filter(message, message.find("\r\n\r\n") + 4);
  EXPECT_EQ(large.Status, MessageStatus::OverLimit);
  EXPECT_NE(large.Problem.find("larger than max-document-size"), std::string::npos) << large.Problem;
}

TEST_F(MessageFilterTest, UuencodedScriptPartIsReportedUnscanned) {
  std::string message = Headers("text/html", "Content-Transfer-Encoding: x-uuencode\r\n") + "begin 644 a\r\nend\r\n";
  MessageVerdict verdict = Filter(message);
  // The status remains `Scanned`: a part in this encoding is listed by number in `Unscanned` and
  // does not turn the whole message into a failure, so a caller has to look at that list as well.
  EXPECT_EQ(verdict.Status, MessageStatus::Scanned);
  EXPECT_EQ(verdict.Unscanned, std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace zema::milter

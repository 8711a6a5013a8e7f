// The scanners' view of a block through Process: which literals each context receives, SCAN_STOP, the
// order of GetDetection, the reports with their labels, and the release of every context.
#include <string>
#include <vector>

#include "faults/faulty_services.h"
#include "process_call/mocked_chain.h"

namespace zema::test {
namespace {

using Literals = std::vector<std::string>;

class ScanStringsTest : public MockedChainTest {};

// A's and B's contexts share one log, so the expected list fixes the order across both of them and
// not only within each.
TEST_F(ScanStringsTest, EveryContextGetsEachNonEmptyStringAndRegexLiteralInOrder) {
  StartWithAB();
  MockScriptDocument document(Log, std::string("var a = \"abc\", b = '', c = /x+y/g; d = 12.5; e = 'q';"));
  EXPECT_EQ(Scan(document), 1);
  // SetPosition gets 53, the script's length in bytes. ScanLiteral's argument is the literal's
  // bytes in hex: 616263 is abc, 2f782b792f67 is /x+y/g with its slashes and flag, and 71 is q.
  // Each literal goes to A and then B before the next one is passed on, and detections are asked
  // for only after the last literal.
  EXPECT_EQ(Log.Take(), Calls({"doc.SetPosition(53)", "host.IsCategoryBlocked(100)", "host.GetExemptions",
                               "doc.GetBuffer", "A.CreateScanContext", "A.ctx1.BeginScan(1)",
                               "B.CreateScanContext", "B.ctx1.BeginScan(1)", "A.ctx1.ScanLiteral(616263)",
                               "B.ctx1.ScanLiteral(616263)", "A.ctx1.ScanLiteral(2f782b792f67)",
                               "B.ctx1.ScanLiteral(2f782b792f67)", "A.ctx1.ScanLiteral(71)",
                               "B.ctx1.ScanLiteral(71)", "A.ctx1.GetDetection", "B.ctx1.GetDetection",
                               "A.ctx1.Release", "B.ctx1.Release"}));
  for (MockScannerPlugin* plugin : {&A, &B}) {
    ASSERT_EQ(plugin->Contexts.size(), 1u);
    // Exact lengths: no quotes, no terminator; the empty string and the number are not passed.
    EXPECT_EQ(plugin->Contexts[0]->Literals, Literals({"abc", "/x+y/g", "q"}));
    EXPECT_EQ(plugin->Contexts[0]->BegunWith, Host.Ptr());
  }
}

// Enough literals that the code and payload stores spill and the payloads span several pages.
TEST_F(ScanStringsTest, LiteralsOfASpilledStreamArriveWhole) {
  ScopedTempDir dir;
  Start({A.Ptr()});
  std::string script;
  Literals expected;
  // The dots make the literals differ in length: number 0 has 9 bytes, number 39 has 10 plus 39
  // dots, and number 40 starts again without dots. Literals therefore begin and end at irregular
  // offsets in the stream instead of a fixed step apart.
  for (int i = 0; script.size() < 19000; ++i) {
    expected.push_back("literal-" + std::to_string(i) + std::string(static_cast<size_t>(i % 40), '.'));
    script += "f('" + expected.back() + "');";
  }
  MockScriptDocument document(Log, script);
  EXPECT_EQ(Scan(document), 1);
  ASSERT_EQ(A.Contexts.size(), 1u);
  // Comparing the whole list catches a literal that is lost, doubled, cut short or out of order,
  // wherever in the stream that happens.
  EXPECT_EQ(A.Contexts[0]->Literals, expected);
  // By the time Scan returns, the directory must hold no spill files, although the stream was
  // large enough to need them.
  EXPECT_EQ(SpillFilesIn(dir.Path()), std::vector<std::string>{});
}

TEST_F(ScanStringsTest, ScanStopEndsTheWalkAfterEveryContextHasTheLiteral) {
  struct Case {
    const char* Name;
    MockScanContext::Script ScriptA;
    MockScanContext::Script ScriptB;
    Literals Received;
  };
  // Each pair is a literal's index, counted from 0, and the answer the context gives to it. In the
  // first case A stops at "one" and B still receives "one"; in the second A has already taken
  // "two" when B stops there, and neither sees "three". The answers 1, 3 and -1 do not end the
  // walk.
  const Case cases[] = {
      {"A stops at the first", {{{0, SCAN_STOP}}, {}}, {}, {"one"}},
      {"B stops at the second", {}, {{{1, SCAN_STOP}}, {}}, {"one", "two"}},
      {"other answers go on", {{{0, 1}, {1, 3}, {2, -1}}, {}}, {}, {"one", "two", "three"}},
  };
  StartWithAB();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    A.ContextScript = c.ScriptA;
    B.ContextScript = c.ScriptB;
    const std::string script = "a('one'); b('two'); c('three');";
    MockScriptDocument document(Log, script);
    EXPECT_EQ(Scan(document), 1);
    // Each Scan creates a new context and the earlier ones stay in the list, so back() is the
    // context of this case.
    EXPECT_EQ(A.Contexts.back()->Literals, c.Received);
    EXPECT_EQ(B.Contexts.back()->Literals, c.Received);
    // Stopping decides nothing about a detection: both are asked, nothing is reported.
    const Calls calls = Log.Take();
    // The number of contexts so far is also the number in the newest one's log name, for instance
    // A.ctx2 in the second case.
    EXPECT_EQ(Calls(calls.end() - 4, calls.end()),
              Calls({"A.ctx" + std::to_string(A.Contexts.size()) + ".GetDetection",
                     "B.ctx" + std::to_string(B.Contexts.size()) + ".GetDetection",
                     "A.ctx" + std::to_string(A.Contexts.size()) + ".Release",
                     "B.ctx" + std::to_string(B.Contexts.size()) + ".Release"}));
    // Without a detection the script must come out byte for byte as it went in.
    EXPECT_EQ(document.Bytes, std::vector<uint8_t>(script.begin(), script.end()));
  }
  EXPECT_TRUE(Host.Reports.empty());
}

// The contexts are asked in the order of their plug-ins, and the first detection ends the asking.
// A context that was not asked is still released, and the script is blanked only after the
// releases.
TEST_F(ScanStringsTest, FirstContextThatAnswersIsReportedAndLaterOnesAreNotAsked) {
  using Detection = MockScanContext::Detection;
  struct Case {
    const char* Name;
    std::optional<Detection> FoundA;
    std::optional<Detection> FoundB;
    Calls Tail;  // the calls after the last literal
  };
  // The log names go from ctx1 to ctx2 because the plug-ins live through both cases and make a new
  // context for each scan.
  const Case cases[] = {
      {"both found",
       Detection{300, "A-name"},
       Detection{301, "B-name"},
       {"A.ctx1.GetDetection", "host.ReportDetection(1,300,(Script),A-name)", "A.ctx1.Release", "B.ctx1.Release",
        "doc.ReplaceRange(0,9,20)"}},
      {"only B found",
       std::nullopt,
       Detection{301, "B-name"},
       {"A.ctx2.GetDetection", "B.ctx2.GetDetection", "host.ReportDetection(1,301,(Applet),B-name)",
        "A.ctx2.Release", "B.ctx2.Release", "doc.ReplaceRange(0,9,20)"}},
  };
  StartWithAB();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    A.ContextScript.Found = c.FoundA;
    B.ContextScript.Found = c.FoundB;
    // The two pieces join to 9 bytes, 8 of code and a trailing space, which is the 9 in
    // ReplaceRange(0,9,20). The whole block, trailing space included, shrinks to the single byte
    // 0x20.
    MockScriptDocument document(Log, std::string("s = 'x';"
                                                 " "));
    EXPECT_EQ(Scan(document), 1);
    const Calls calls = Log.Take();
    // The subtraction from end() below is valid only if the log has at least as many calls as the
    // tail.
    ASSERT_GE(calls.size(), c.Tail.size());
    EXPECT_EQ(Calls(calls.end() - static_cast<std::ptrdiff_t>(c.Tail.size()), calls.end()), c.Tail);
    EXPECT_EQ(document.Bytes, std::vector<uint8_t>{0x20});
  }
}

TEST_F(ScanStringsTest, ContextsAreAskedAlsoWithoutLiteralsOrWithoutAStream) {
  A.ContextScript.Found = MockScanContext::Detection{100, ""};
  Start({A.Ptr()});
  // One list serves both scans because both scripts are 10 bytes long; N stands for the context's
  // number, which withContext fills in.
  const Calls expected = {"doc.SetPosition(10)",     "host.IsCategoryBlocked(100)",
                          "host.GetExemptions",      "doc.GetBuffer",
                          "A.CreateScanContext",     "A.ctxN.BeginScan(1)",
                          "A.ctxN.GetDetection",     "host.ReportDetection(1,100,(Script),)",
                          "A.ctxN.Release",          "doc.ReplaceRange(0,10,20)"};
  const auto withContext = [&](int n) {
    Calls calls = expected;
    for (std::string& call : calls) {
      // The digit's place is 3 past the start of "ctxN"; calls without that text stay as they are.
      if (const size_t at = call.find("ctxN"); at != std::string::npos) call.replace(at + 3, 1, std::to_string(n));
    }
    return calls;
  };
  MockScriptDocument noLiterals(Log, std::string("x = 1 + 2;"));
  EXPECT_EQ(Scan(noLiterals), 1);
  EXPECT_EQ(Log.Take(), withContext(1));

  // A lexer that could not create its stream.
  Object().LexerRoutine = [](const SystemServices*, const SystemServices*, void*, uint32_t, uint32_t, uint32_t,
                             uint32_t, uint32_t, const uint32_t*, int32_t) -> TokenStream* { return nullptr; };
  // This script does contain a literal, yet no ScanLiteral call is expected. BeginScan,
  // GetDetection, the report and the blanking must still happen, just as for the script without
  // literals.
  MockScriptDocument noStream(Log, std::string("x = 'abc';"));
  EXPECT_EQ(Scan(noStream), 1);
  EXPECT_EQ(Log.Take(), withContext(2));
}

TEST_F(ScanStringsTest, PlugInWithoutContextTakesNoPart) {
  // A's failure is not the scan's failure: Scan still returns 1, A gets no call after
  // CreateScanContext, and B is served as usual.
  A.CreateResult = RESULT_OUT_OF_MEMORY;
  StartWithAB();
  MockScriptDocument document(Log, std::string("s = 'ab';"));
  EXPECT_EQ(Scan(document), 1);
  EXPECT_EQ(Log.Take(), Calls({"doc.SetPosition(9)", "host.IsCategoryBlocked(100)", "host.GetExemptions",
                               "doc.GetBuffer", "A.CreateScanContext", "B.CreateScanContext",
                               "B.ctx1.BeginScan(1)", "B.ctx1.ScanLiteral(6162)", "B.ctx1.GetDetection",
                               "B.ctx1.Release"}));
  EXPECT_TRUE(A.Contexts.empty());
}

TEST_F(ScanStringsTest, ReportCarriesTheCategoryDefaultLabel) {
  // A category without a label of its own, such as 303, 7 or -1, is still reported, with an empty
  // label.
  const std::pair<int32_t, const char*> cases[] = {
      {100, "(Script)"}, {203, "(Script)"}, {300, "(Script)"},        {301, "(Applet)"}, {302, "(ActiveX)"},
      {303, ""},         {308, ""},         {400, "(GIF Animation)"}, {7, ""},           {-1, ""},
  };
  Start({A.Ptr()});
  for (const auto& [category, label] : cases) {
    SCOPED_TRACE(category);
    A.ContextScript.Found = MockScanContext::Detection{category, "some name"};
    MockScriptDocument document(Log, std::string("s = 'x';"));
    EXPECT_EQ(Scan(document), 1);
    ASSERT_FALSE(Host.Reports.empty());
    const MockHostContext::Report& report = Host.Reports.back();
    EXPECT_EQ(report.Kind, 1);
    EXPECT_EQ(report.Category, category);
    EXPECT_EQ(report.Label, label);
    EXPECT_EQ(report.Name, "some name");
    // Emptying the list makes the check above prove that each round added a report of its own. The
    // reference into the list is not used after this.
    Host.Reports.clear();
  }
}

}  // namespace
}  // namespace zema::test

// Process through the session's interface table: the policy, the size limit, the scan flag, and the
// blank written into the document.
#include <climits>
#include <string>
#include <vector>

#include "process_call/mocked_chain.h"
#include "mocks/quiet_host.h"

namespace zema::test {
namespace {

using Bytes = std::vector<uint8_t>;

class ProcessFlowTest : public MockedChainTest {};

// The policy part of the log for a bound session. The exemptions are fetched even when the
// category is not blocked, so both calls appear in either case.
const Calls kPolicyCalls = {"host.IsCategoryBlocked(100)", "host.GetExemptions"};

Calls Concat(std::initializer_list<Calls> parts) {
  Calls all;
  for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// With no host bound Process returns before it touches the document: not even the SetPosition that
// starts the other runs is logged.
TEST_F(ProcessFlowTest, UnboundSessionReturnsFalseAndCallsNothing) {
  Start({A.Ptr()}, /*bindHost=*/false);
  MockScriptDocument document(Log, std::string("var s = 'x';"));
  EXPECT_EQ(Scan(document), 0);
  EXPECT_EQ(Log.Calls(), Calls{});
}

TEST_F(ProcessFlowTest, PolicyWithFirstExemptionRecordOnly) {
  struct Case {
    const char* Name;
    bool Blocked;
    std::vector<ExemptionRecord> Exemptions;
    int32_t Length;
    uint32_t Flags;
    bool Removed;
  };
  // A blocked category is lifted only by bit 0x1 in the second word of the first record. The
  // oversized row has no scan flag and is still removed, so the policy is applied ahead of the
  // size limit and the flag.
  const Case cases[] = {
      {"blocked", true, {}, 12, 2, true},
      {"blocked, too large and not asked to scan", true, {}, 0x5000, 0, true},
      {"exempted by the first record", true, {{0, 0x1}}, 12, 0, false},
      {"exemption only in the second record", true, {{0xFFFFFFFF, 0x2}, {0, 0x1}}, 12, 0, true},
      {"first word is not read", true, {{0x1, 0x0}}, 12, 0, true},
      {"not blocked", false, {{0, 0x1}}, 12, 0, false},
  };
  Start({A.Ptr()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Host.BlockedCategories = c.Blocked ? std::set<int32_t>{100} : std::set<int32_t>{};
    Host.Exemptions = c.Exemptions;
    // The block sits after a 4-byte prefix, so that start offsets show.
    MockScriptDocument document(Log, std::string(4 + static_cast<size_t>(c.Length) + 4, 'x'));
    // Process first moves the document to the end of the block, start plus length: 4 + 12 gives
    // SetPosition(16).
    const std::string end = std::to_string(4 + c.Length);
    EXPECT_EQ(Run(document, 4, c.Length, c.Flags), 1);
    if (c.Removed) {
      EXPECT_EQ(Log.Take(), Concat({{"doc.SetPosition(" + end + ")"},
                                    kPolicyCalls,
                                    {"host.ReportDetection(1,100,(Script),)",
                                     "doc.ReplaceRange(4," + std::to_string(c.Length) + ",20)"}}));
      // The whole block shrinks to a single blank, so 4 + 12 + 4 bytes become 4 + 1 + 4.
      EXPECT_EQ(document.Bytes, Bytes({'x', 'x', 'x', 'x', ' ', 'x', 'x', 'x', 'x'}));
    } else {
      // The rows that keep their block all have flags 0, and without a scan the position goes back
      // to the start of the block.
      EXPECT_EQ(Log.Take(), Concat({{"doc.SetPosition(" + end + ")"}, kPolicyCalls, {"doc.SetPosition(4)"}}));
    }
  }
}

// A script of exactly length bytes: one string literal, then blanks.
std::string ScriptOfLength(size_t length) {
  // The literal is 14 bytes long; a smaller length would make resize cut the script instead of
  // padding it.
  std::string script = "var s = \"abc\";";
  script.resize(length, ' ');
  return script;
}

TEST_F(ProcessFlowTest, BlocksOf20480BytesOrMoreAreNotScanned) {
  Start({A.Ptr()});
  // 0x4FFF is 20479, the last size that is scanned. The literal abc reaches the scanner as the
  // bytes 61 62 63.
  MockScriptDocument largest(Log, ScriptOfLength(0x4FFF));
  EXPECT_EQ(Scan(largest), 1);
  EXPECT_EQ(Log.Take(), Concat({{"doc.SetPosition(20479)"},
                                kPolicyCalls,
                                {"doc.GetBuffer", "A.CreateScanContext", "A.ctx1.BeginScan(1)",
                                 "A.ctx1.ScanLiteral(616263)", "A.ctx1.GetDetection", "A.ctx1.Release"}}));
  MockScriptDocument tooLarge(Log, ScriptOfLength(0x5000));
  EXPECT_EQ(Scan(tooLarge), 1);
  // At 0x5000 bytes the call still returns 1 but stops after the policy. The position stays at the
  // end of the block, unlike a run without the scan flag, which moves it back to the start.
  EXPECT_EQ(Log.Take(), Concat({{"doc.SetPosition(20480)"}, kPolicyCalls}));
}

TEST_F(ProcessFlowTest, OnlyFlagBitTwoAsksForAScan) {
  Start({A.Ptr()});
  // 0xFFFFFFFD has every bit set except the scan bit, so it must behave like 0, while 3 and
  // 0xFFFFFFFF must behave like 2.
  for (const uint32_t flags : {0u, 1u, 0xFFFFFFFDu, 2u, 3u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(flags);
    MockScriptDocument document(Log, std::string("s = 'abc';"));
    EXPECT_EQ(Run(document, 0, 10, flags), 1);
    const Calls calls = Log.Take();
    // Three calls precede the decision and one follows it; fewer would make the iterators and
    // calls[3] below run past the end.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(Calls(calls.begin(), calls.begin() + 3), Concat({{"doc.SetPosition(10)"}, kPolicyCalls}));
    if ((flags & 2) != 0) {
      EXPECT_EQ(calls[3], "doc.GetBuffer");
      EXPECT_EQ(A.Contexts.back()->Literals, std::vector<std::string>{"abc"});
    } else {
      EXPECT_EQ(Calls(calls.begin() + 3, calls.end()), Calls{"doc.SetPosition(0)"});
    }
  }
}

TEST_F(ProcessFlowTest, DetectedBlockIsBlankedInItsOwnWidth) {
  struct Case {
    const char* Name;
    Bytes Block;
    Bytes Blank;
  };
  const std::string script = "x = 'evil';";
  // The byte order mark counts as part of the block: it is blanked with the rest and must not show
  // up in the scanned literal.
  Bytes littleEndianWithMark = {0xFF, 0xFE};
  for (const uint8_t b : Widen(script, false)) littleEndianWithMark.push_back(b);
  const Case cases[] = {
      {"narrow", Bytes(script.begin(), script.end()), {0x20}},
      {"UTF-16 little-endian", Widen(script, false), {0x20, 0x00}},
      {"UTF-16 big-endian", Widen(script, true), {0x00, 0x20}},
      {"UTF-16 little-endian with mark", littleEndianWithMark, {0x20, 0x00}},
  };
  A.ContextScript.Found = MockScanContext::Detection{300, "Evil.Name"};
  Start({A.Ptr()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Two bytes in front of the block show that they survive and that the replacement starts at
    // offset 2.
    Bytes document_bytes = {'<', '>'};
    document_bytes.insert(document_bytes.end(), c.Block.begin(), c.Block.end());
    MockScriptDocument document(Log, document_bytes);
    const auto length = static_cast<int32_t>(c.Block.size());
    EXPECT_EQ(Run(document, 2, length, 2), 1);
    const Calls calls = Log.Take();
    ASSERT_GE(calls.size(), 2u);
    // The scan context is released before the document is changed. A makes one context per block
    // here, so Contexts.size() is the number of the latest one.
    EXPECT_EQ(calls[calls.size() - 2], "A.ctx" + std::to_string(A.Contexts.size()) + ".Release");
    EXPECT_EQ(calls.back(), "doc.ReplaceRange(2," + std::to_string(length) + "," +
                                HexBytes(c.Blank.data(), c.Blank.size()) + ")");
    EXPECT_EQ(A.Contexts.back()->Literals, std::vector<std::string>{"evil"});
    Bytes expected = {'<', '>'};
    expected.insert(expected.end(), c.Blank.begin(), c.Blank.end());
    EXPECT_EQ(document.Bytes, expected);
    EXPECT_EQ(Host.Reports.back().Name, "Evil.Name");
  }
}

// The policy path runs no detection: its blank has the width the last scanned block left.
TEST_F(ProcessFlowTest, PolicyBlankCarriesTheWidthOfTheLastScannedBlock) {
  struct Step {
    const char* Name;
    Bytes Block;
    bool Blocked;
    const char* Blank;  // the replacement written, or null when the block must stay unchanged
  };
  // The steps share one session and their order matters: each scanned step sets the width that the
  // next removal writes. After the big-endian scan a narrow block is replaced by 00 20, and after
  // the narrow scan a 16-byte big-endian block by the single byte 20. A one-byte or empty block
  // sets the width back to narrow.
  const std::string script = "a = 'b';";
  const Step steps[] = {
      {"fresh session, removed", Bytes(script.begin(), script.end()), true, "20"},
      {"big-endian, scanned", Widen(script, true), false, nullptr},
      {"removed after big-endian", Bytes(script.begin(), script.end()), true, "0020"},
      {"narrow, scanned", Bytes(script.begin(), script.end()), false, nullptr},
      {"removed after narrow", Widen(script, true), true, "20"},
      {"little-endian, scanned", Widen(script, false), false, nullptr},
      {"removed after little-endian", Bytes(script.begin(), script.end()), true, "2000"},
      {"one zero byte is not UTF-16", Bytes{0x00}, false, nullptr},
      {"removed after one byte", Widen(script, false), true, "20"},
      {"big-endian again", Widen(script, true), false, nullptr},
      {"empty block", Bytes{}, false, nullptr},
      {"removed after empty", Widen(script, true), true, "20"},
  };
  Start({A.Ptr()});
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Name);
    Host.BlockedCategories = s.Blocked ? std::set<int32_t>{100} : std::set<int32_t>{};
    MockScriptDocument document(Log, s.Block);
    // Every step passes the scan flag, but a blocked one is removed by the policy before any scan,
    // so it uses the stored width without changing it.
    EXPECT_EQ(Scan(document), 1);
    const Calls calls = Log.Take();
    if (s.Blank != nullptr) {
      EXPECT_EQ(calls.back(), "doc.ReplaceRange(0," + std::to_string(s.Block.size()) + "," + s.Blank + ")");
    } else {
      EXPECT_EQ(document.Bytes, s.Block);
      // This holds for the empty and the one-byte block too: each still gets a scan context of its
      // own.
      EXPECT_EQ(calls.back(), "A.ctx" + std::to_string(A.Contexts.size()) + ".Release");  // tokenised and scanned
    }
  }
}

TEST_F(ProcessFlowTest, NegativeOffsetsAreNeverRead) {
  Start({A.Ptr()});
  MockScriptDocument document(Log, std::string("abcdefgh"));
  // The end offset is valid here, -4 + 8 = 4, but the negative start ends the call after the
  // policy. The next run has a negative length instead, with its end at 2 - 1 = 1.
  EXPECT_EQ(Run(document, -4, 8, 2), 1);
  EXPECT_EQ(Log.Take(), Concat({{"doc.SetPosition(4)"}, kPolicyCalls}));
  EXPECT_EQ(Run(document, 2, -1, 2), 1);
  EXPECT_EQ(Log.Take(), Concat({{"doc.SetPosition(1)"}, kPolicyCalls}));
  // The end offset wraps instead of overflowing.
  EXPECT_EQ(Run(document, INT32_MAX, 1, 0), 1);
  // INT32_MAX + 1 becomes -2147483648. Flags are 0, so the position then returns to the start,
  // 2147483647.
  EXPECT_EQ(Log.Take(), Concat({{"doc.SetPosition(-2147483648)"}, kPolicyCalls, {"doc.SetPosition(2147483647)"}}));
  EXPECT_TRUE(A.Contexts.empty());
  EXPECT_EQ(document.Bytes, Bytes({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));
}

TEST_F(ProcessFlowTest, WithoutScannersTheBlockIsTokenisedAndLeftAlone) {
  Start({});
  const std::string script = "var x = 'a' + 2;";
  MockScriptDocument document(Log, script);
  EXPECT_EQ(Scan(document), 1);
  // The buffer is fetched although no scanner is attached, but no scan context is made and nothing
  // is replaced.
  EXPECT_EQ(Log.Take(), Concat({{"doc.SetPosition(16)"}, kPolicyCalls, {"doc.GetBuffer"}}));
  EXPECT_EQ(document.Bytes, Bytes(script.begin(), script.end()));
}

}  // namespace
}  // namespace zema::test

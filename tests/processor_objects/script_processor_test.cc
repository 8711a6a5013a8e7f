// The processor's MIME types and its attaching and detaching of the host's scanner plug-ins.
#include <climits>
#include <string>
#include <vector>

#include "processor_fixture.h"

namespace zema::test {
namespace {

using Calls = std::vector<std::string>;

// The three scanners write to the same log, so the order of calls between them can be checked. The
// base class's TearDown releases the processor before these members are destroyed, so a scanner
// that is still attached is alive when it is let go.
class ScriptProcessorTest : public ProcessorFixture {
 protected:
  // The vector is gone when this returns, so the processor can go on using the scanners but not
  // the array that listed them.
  uint8_t Attach(std::vector<ObjectBase*> objects) {
    return Processor->AttachScanners(objects.data(), static_cast<int32_t>(objects.size()));
  }
  MockScannerPlugin A{Log, "a"};
  MockScannerPlugin B{Log, "b"};
  MockScannerPlugin C{Log, "c"};
};

TEST_F(ScriptProcessorTest, GetMimeTypeAnswersTheTwoTypesAndNothingElse) {
  const char* type = nullptr;
  ASSERT_EQ(Processor->GetMimeType(0, &type), 1);
  EXPECT_STREQ(type, "application/x-javascript");
  ASSERT_EQ(Processor->GetMimeType(1, &type), 1);
  EXPECT_STREQ(type, "text/javascript");
  // Indexes on both sides of the valid range must answer 0 and leave the caller's pointer as it
  // was.
  for (const int32_t index : {2, 3, -1, INT_MIN, INT_MAX}) {
    const char* untouched = "untouched";
    EXPECT_EQ(Processor->GetMimeType(index, &untouched), 0) << index;
    EXPECT_STREQ(untouched, "untouched") << index;
  }
  EXPECT_EQ(Processor->GetMimeType(0, nullptr), 0);
}

TEST_F(ScriptProcessorTest, IsMimeTypeSupportedComparesExactly) {
  const struct {
    const char* Text;
    uint8_t Supported;
  } cases[] = {{"text/javascript", 1},
               {"application/x-javascript", 1},
               {"Text/javascript", 0},
               {"APPLICATION/X-JAVASCRIPT", 0},
               {"text/javascript; charset=utf-8", 0},
               {"text/javascript ", 0},
               {"application/x-javascript2", 0},
               {"text/java", 0},
               {"", 0},
               {nullptr, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(Processor->IsMimeTypeSupported(c.Text), c.Supported) << (c.Text ? c.Text : "(null)");
  }
}

TEST_F(ScriptProcessorTest, AttachSkipsObjectsThatAreNotScannersAndDetachGoesInReverse) {
  B.SetAnswersScanner(false);
  EXPECT_EQ(Attach({&A, &B, nullptr, &C}), 1);
  EXPECT_EQ(Log.Take(), (Calls{"a.QueryInterface(IID_ScriptScanner)", "a.OnAttach",
                               "b.QueryInterface(IID_ScriptScanner)", "c.QueryInterface(IID_ScriptScanner)",
                               "c.OnAttach"}));
  // An accepted scanner has its own reference and one held by the processor. B, which denied being
  // a scanner, is left with only its own.
  EXPECT_EQ(A.RefCount(), 2);
  EXPECT_EQ(B.RefCount(), 1);
  EXPECT_EQ(C.RefCount(), 2);
  Processor->DetachScanners();
  EXPECT_EQ(Log.Take(), (Calls{"c.OnDetach", "c.Release", "a.OnDetach", "a.Release"}));
}

// Attaches are counted. A's attach makes the count 1 and C's makes it 2, without C even being
// queried. The first detach only lowers it to 1, and the second reaches 0 and lets A go. The third
// must leave it at 0, so that the next attach is again a first one.
TEST_F(ScriptProcessorTest, OnlyTheFirstOutstandingAttachAttachesAndOnlyTheMatchingDetachDetaches) {
  Attach({&A});
  EXPECT_EQ(Attach({&C}), 1);
  EXPECT_EQ(Log.Take(), (Calls{"a.QueryInterface(IID_ScriptScanner)", "a.OnAttach"}));
  Processor->DetachScanners();
  EXPECT_EQ(Log.Take(), Calls{}) << "one attach is still outstanding";
  Processor->DetachScanners();
  EXPECT_EQ(Log.Take(), (Calls{"a.OnDetach", "a.Release"}));
  Processor->DetachScanners();
  EXPECT_EQ(Log.Take(), Calls{}) << "the count does not go below 0";
  Attach({&C});
  EXPECT_EQ(Log.Take(), (Calls{"c.QueryInterface(IID_ScriptScanner)", "c.OnAttach"})) << "attached afresh";
  Processor->DetachScanners();
  EXPECT_EQ(C.RefCount(), 1);
}

TEST_F(ScriptProcessorTest, AttachOfNothingStillCountsAsAnOutstandingAttach) {
  Processor->DetachScanners();  // on a fresh processor: stays at 0
  // The empty attach takes the count from 0 to 1, so A's attach is the second and A is not
  // queried. Two detaches are then needed to return to 0.
  EXPECT_EQ(Processor->AttachScanners(nullptr, 0), 1);
  EXPECT_EQ(Attach({&A}), 1);
  EXPECT_EQ(Log.Take(), Calls{});
  Processor->DetachScanners();
  Processor->DetachScanners();
  EXPECT_EQ(Processor->AttachScanners(nullptr, 3), 1) << "a null array attaches nothing";
  Processor->DetachScanners();
  Attach({&A});
  EXPECT_EQ(Log.Take(), (Calls{"a.QueryInterface(IID_ScriptScanner)", "a.OnAttach"}));
  Processor->DetachScanners();
}

TEST_F(ScriptProcessorTest, DestructionDetachesOnceAndGivesBackWhateverIsStillListed) {
  struct Case {
    int Attaches;
    Calls Expected;
  };
  // Destruction performs a single detach. With one attach the count reaches 0 and A gets OnDetach
  // and Release; with two it only falls to 1, so OnDetach is left out, but A's reference is still
  // given back.
  for (const Case& c : {Case{1, {"a.OnDetach", "a.Release"}}, Case{2, {"a.Release"}}}) {
    SCOPED_TRACE(c.Attaches);
    // Replaces the fixture's processor so that each case starts with a count of 0.
    TearDown();
    SetUp();
    for (int i = 0; i < c.Attaches; ++i) Attach({&A});
    Log.Clear();
    EXPECT_EQ(Processor->Release(), 0);
    // Keeps TearDown from releasing the processor a second time.
    Processor = nullptr;
    EXPECT_EQ(Log.Take(), c.Expected);
    EXPECT_EQ(A.RefCount(), 1) << "no scanner reference outlives the processor";
  }
}

}  // namespace
}  // namespace zema::test

// Sessions: creation by the processor, binding the host, and the order in which a session gives back
// what it holds.
#include <string>
#include <vector>

#include "processor_fixture.h"
#include "mocks/module_of.h"

namespace zema::test {
namespace {

using Calls = std::vector<std::string>;

class ScriptSessionTest : public ProcessorFixture {
 protected:
  void SetUp() override {
    ProcessorFixture::SetUp();
    Tracker.UseLog(Log);
  }
  void TearDown() override {
    // The tracker outlives the test while Log is destroyed with it, so the tracker is pointed at a
    // log that lasts as long as the process.
    static CallLog discarded;
    Tracker.UseLog(discarded);
    ProcessorFixture::TearDown();
  }
  // The caller owns the session's one reference and must release it before TearDown, which checks
  // that no object is left.
  ScriptSession* MakeSession() {
    ScriptSession* session = nullptr;
    EXPECT_EQ(Processor->CreateSession(&session), RESULT_OK);
    return session;
  }
  // The module keeps the first tracker it is given for the whole process.
  MockModuleTracker& Tracker = ProcessTracker();
  MockHostContext Host{Log, "host"};
};

TEST_F(ScriptSessionTest, NewSessionHoldsItsProcessorAndOneRegistrationWithTheModuleTracker) {
  const int32_t processorCount = ProcessorCount();
  // The tracker's count is read only after this first session, because creating it may also create
  // the singleton and change the count for reasons other than the session.
  ScriptSession* session = MakeSession();
  // First use in the process creates the singleton: the provider's reference goes to the module.
  const int32_t trackerCount = Tracker.RefCount();
  // Before was read before SetUp made the processor, so the 2 are the processor and the session.
  EXPECT_EQ(GetObjectCount(), Before + 2);
  EXPECT_EQ(ProcessorCount(), processorCount + 1);
  EXPECT_EQ(session->AddRef(), 2);
  EXPECT_EQ(session->Release(), 1);
  EXPECT_EQ(session->GetTracker(), &Tracker);
  EXPECT_EQ(Log.Matching("tracker.RegisterModule").size(), 1u);
  EXPECT_EQ(Tracker.Registered.back(), ModuleOf(reinterpret_cast<const void*>(&GetFactory)));

  ScriptSession* second = MakeSession();
  EXPECT_EQ(Tracker.RefCount(), trackerCount + 1) << "one reference per session, none for the singleton";
  EXPECT_EQ(Log.Matching("tracker.RegisterModule").size(), 2u);
  EXPECT_EQ(second->Release(), 0);
  EXPECT_EQ(session->Release(), 0);
  // trackerCount included the first session's reference. With both sessions gone the count is
  // therefore one lower than it was then.
  EXPECT_EQ(Tracker.RefCount(), trackerCount - 1);
  EXPECT_EQ(Log.Matching("tracker.UnregisterModule").size(), 2u);
  EXPECT_EQ(ProcessorCount(), processorCount);
}

TEST_F(ScriptSessionTest, AnswersItsTwoIdentifiersOnlyAndIsAlwaysReady) {
  ScriptSession* session = MakeSession();
  void* out = nullptr;
  for (const Guid* id : {&IID_ScriptSession, &IID_ObjectBase}) {
    ASSERT_EQ(session->QueryInterface(id, &out), RESULT_OK);
    EXPECT_EQ(out, session);
    session->Release();
  }
  // out still holds the session from the loop above, so the null check shows that a refused query
  // clears it.
  EXPECT_EQ(session->QueryInterface(&IID_ScriptProcessor, &out), RESULT_NO_INTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(session->IsReady(), 1);
  // SetHost answers with the host's new reference count: the mock's own reference and the
  // session's.
  EXPECT_EQ(session->SetHost(&Host), 2);
  EXPECT_EQ(session->IsReady(), 1);
  EXPECT_EQ(session->Release(), 0);
}

TEST_F(ScriptSessionTest, ProcessIsRefusedUntilAHostIsBound) {
  MockScriptDocument document(Log, std::string("var a = 'x';"));
  ScriptSession* session = MakeSession();
  Log.Clear();
  // 12 is the length of the whole script, so the refusal comes from the missing host and not from
  // an empty range.
  EXPECT_EQ(session->Process(&document, 0, 12, PROCESS_FLAG_SCAN), 0);
  EXPECT_EQ(Log.Calls(), Calls{}) << "an unbound session touches neither document nor host";
  session->SetHost(&Host);
  EXPECT_EQ(session->Process(&document, 0, 12, 0), 1);
  EXPECT_EQ(session->Release(), 0);
}

TEST_F(ScriptSessionTest, SessionKeepsItsProcessorAliveAndReleasesProcessorHostTrackerInThatOrder) {
  MockScannerPlugin scanner(Log, "scan");
  ObjectBase* scanners[] = {&scanner};
  Processor->AttachScanners(scanners, 1);
  ScriptSession* session = MakeSession();
  ASSERT_EQ(session->SetHost(&Host), 2);
  // The 1 that remains is the session's reference. The processor, with its scanner attached, now
  // lives exactly as long as the session.
  EXPECT_EQ(Processor->Release(), 1);
  Processor = nullptr;
  EXPECT_EQ(GetObjectCount(), Before + 2) << "the session still holds the processor";
  Log.Clear();
  EXPECT_EQ(session->Release(), 0);
  // The processor goes first, which shows as the scanner's OnDetach and Release, then the host,
  // then the tracker. The extra tracker reference taken at the start is matched by a Release after
  // UnregisterModule, so the tracker is still held while the module is being unregistered.
  EXPECT_EQ(Log.Take(), (Calls{"tracker.AddRef", "scan.OnDetach", "scan.Release", "host.Release",
                               "tracker.Release", "tracker.UnregisterModule", "tracker.Release"}));
  EXPECT_EQ(Host.RefCount(), 1);
}

TEST_F(ScriptSessionTest, SetHostTakesTheNewHostBeforeReleasingTheOld) {
  MockHostContext other(Log, "other");
  ScriptSession* session = MakeSession();
  EXPECT_EQ(session->SetHost(&Host), 2);
  Log.Clear();
  // Binding the same host again takes its count from 2 to 3 and back to 2, and the answer is the
  // count before the old reference is released. Releasing first could destroy a host whose last
  // reference was the session's.
  EXPECT_EQ(session->SetHost(&Host), 3) << "the bound host again: AddRef, then Release";
  EXPECT_EQ(Host.RefCount(), 2);
  EXPECT_EQ(session->SetHost(&other), 2);
  EXPECT_EQ(Log.Take(), (Calls{"host.AddRef", "host.Release", "other.AddRef", "host.Release"}));
  EXPECT_EQ(Host.RefCount(), 1);
  EXPECT_EQ(session->SetHost(nullptr), 0) << "a null host changes nothing";
  EXPECT_EQ(other.RefCount(), 2);
  EXPECT_EQ(session->Release(), 0);
  EXPECT_EQ(other.RefCount(), 1);
}

TEST_F(ScriptSessionTest, CreateSessionRefusesANullOutLocation) {
  EXPECT_EQ(Processor->CreateSession(nullptr), RESULT_INVALID_ARG);
  // Only the processor exists, so the refused call left no session behind.
  EXPECT_EQ(GetObjectCount(), Before + 1);
}

}  // namespace
}  // namespace zema::test

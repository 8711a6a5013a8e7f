// The entry points, the factory and the lifetime machinery, driven through the interface tables as a
// host drives them: result codes, out locations, GetObjectCount and the mocks' counts and calls.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "object/module_state.h"
#include "mocks/host_mocks.h"
#include "mocks/module_of.h"
#include "zema/support.h"
#include "zema/zema.h"

namespace zema::test {
namespace {

// A non-null marker that is compared but never dereferenced, so a test can tell an out location
// set to null from one left alone.
void* const kUntouched = reinterpret_cast<void*>(0x5A5A5A5A);

// GetFactory's own address identifies the module, so the expected handle comes from the platform
// and not from the plug-in's ModuleHandle.
ZemaModuleHandle ThisModule() {
  const ZemaModuleHandle module = ModuleOf(reinterpret_cast<const void*>(&GetFactory));
  EXPECT_NE(module, nullptr);
  return module;
}

// Before is read when the fixture is constructed, ahead of the test body, and TearDown compares
// against it after the body has ended. Every test must therefore release all it makes, including
// the objects from the helpers.
class FrameTest : public ::testing::Test {
 protected:
  ProcessorFactory* MakeFactory() {
    void* out = nullptr;
    EXPECT_EQ(GetFactory(&IID_ScriptProcessor, &out), RESULT_OK);
    return static_cast<ProcessorFactory*>(out);
  }
  // The factory is released before returning, so the caller owns one processor reference and the
  // live count stands at Before + 1.
  ScriptProcessor* MakeProcessor(ModuleTracker* tracker = nullptr) {
    ProcessorFactory* factory = MakeFactory();
    void* out = nullptr;
    EXPECT_EQ(factory->CreateInstanceWithTracker(&IID_ScriptProcessor, &out, tracker), RESULT_OK);
    EXPECT_EQ(factory->Release(), 0);
    return static_cast<ScriptProcessor*>(out);
  }
  void TearDown() override { EXPECT_EQ(GetObjectCount(), Before) << "objects left alive"; }

  const int32_t Before = GetObjectCount();
  CallLog Log;
};

TEST_F(FrameTest, GetFactoryRefusesNullOutAndIdentifiersItDoesNotMake) {
  void* none = nullptr;
  EXPECT_EQ(GetFactory(&IID_ScriptProcessor, nullptr), RESULT_INVALID_ARG);
  EXPECT_EQ(GetFactory(nullptr, &none), RESULT_INVALID_ARG);
  // These are real identifiers, but not ones GetFactory accepts. A refusal leaves the out location
  // alone, unlike CreateInstance, which stores null.
  for (const Guid* id : {&IID_ScriptSession, &IID_ProcessorFactory, &IID_FactoryBase, &IID_ScriptScanner}) {
    void* out = kUntouched;
    EXPECT_EQ(GetFactory(id, &out), RESULT_INVALID_ARG) << IidName(*id);
    EXPECT_EQ(out, kUntouched) << IidName(*id);
  }
  EXPECT_EQ(GetObjectCount(), Before);
}

TEST_F(FrameTest, EveryGetFactoryMakesADistinctFactoryWithOneReference) {
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(GetFactory(&IID_ObjectBase, &a), RESULT_OK);
  ASSERT_EQ(GetFactory(&IID_ScriptProcessor, &b), RESULT_OK);
  // Both accepted identifiers yield a ProcessorFactory, so only the addresses and the live count
  // show that two separate objects were made.
  EXPECT_NE(a, b);
  EXPECT_EQ(GetObjectCount(), Before + 2);
  auto* first = static_cast<ProcessorFactory*>(a);
  EXPECT_EQ(first->AddRef(), 2);
  EXPECT_EQ(first->Release(), 1);
  EXPECT_EQ(first->Release(), 0);
  EXPECT_EQ(GetObjectCount(), Before + 1);
  EXPECT_EQ(static_cast<ProcessorFactory*>(b)->Release(), 0);
}

TEST_F(FrameTest, FactoryAnswersItsThreeIdentifiersWithOnePointer) {
  ProcessorFactory* factory = MakeFactory();
  // Follows the count by hand: 1 from creation plus one for each of three successful queries makes
  // 4.
  int32_t expectedCount = 1;
  for (const Guid* id : {&IID_ObjectBase, &IID_FactoryBase, &IID_ProcessorFactory}) {
    void* out = nullptr;
    ASSERT_EQ(factory->QueryInterface(id, &out), RESULT_OK) << IidName(*id);
    EXPECT_EQ(out, factory) << IidName(*id);
    ++expectedCount;
  }
  // AddRef makes the count 5. The two failing queries below must not add to it.
  EXPECT_EQ(factory->AddRef(), expectedCount + 1);
  void* out = kUntouched;
  EXPECT_EQ(factory->QueryInterface(&IID_ScriptProcessor, &out), RESULT_NO_INTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(factory->QueryInterface(&IID_ObjectBase, nullptr), RESULT_INVALID_ARG);
  // Five releases answer 4, 3, 2, 1 and 0, which also proves that the failed queries took no
  // reference.
  for (int32_t left = expectedCount; left >= 0; --left) EXPECT_EQ(factory->Release(), left);
}

TEST_F(FrameTest, CreateInstanceFailuresStoreNullAndLeaveNothingAlive) {
  MockModuleTracker tracker(Log);
  ProcessorFactory* factory = MakeFactory();
  for (const Guid* id : {&IID_ScriptSession, &IID_ProcessorFactory, &IID_ScriptScanner}) {
    void* out = kUntouched;
    EXPECT_EQ(factory->CreateInstance(id, &out), RESULT_NO_INTERFACE) << IidName(*id);
    EXPECT_EQ(out, nullptr);
    out = kUntouched;
    EXPECT_EQ(factory->CreateInstanceWithTracker(id, &out, &tracker), RESULT_NO_INTERFACE) << IidName(*id);
    EXPECT_EQ(out, nullptr);
    // The one extra object is the factory, so the refused processor is already gone.
    EXPECT_EQ(GetObjectCount(), Before + 1) << IidName(*id);
  }
  EXPECT_EQ(factory->CreateInstance(&IID_ScriptProcessor, nullptr), RESULT_INVALID_ARG);
  EXPECT_EQ(factory->CreateInstanceWithTracker(&IID_ScriptProcessor, nullptr, &tracker), RESULT_INVALID_ARG);
  void* out = kUntouched;
  EXPECT_EQ(factory->CreateInstance(nullptr, &out), RESULT_INVALID_ARG);
  // Even a null identifier clears the out location, as long as the location itself is valid.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Log.Calls(), std::vector<std::string>{}) << "a processor given up on never touches the tracker";
  EXPECT_EQ(factory->Release(), 0);
}

TEST_F(FrameTest, CreateInstanceGivesAProcessorWithOneReferenceAndNoTracker) {
  ProcessorFactory* factory = MakeFactory();
  void* out = nullptr;
  ASSERT_EQ(factory->CreateInstance(&IID_ObjectBase, &out), RESULT_OK);
  // A void* may only be cast back to the type it came from; the query below confirms that the
  // ObjectBase and ScriptProcessor answers are the same pointer.
  auto* processor = static_cast<ScriptProcessor*>(out);
  EXPECT_EQ(GetObjectCount(), Before + 2);
  EXPECT_EQ(processor->GetTracker(), nullptr);
  void* same = nullptr;
  ASSERT_EQ(processor->QueryInterface(&IID_ScriptProcessor, &same), RESULT_OK);
  EXPECT_EQ(same, out);
  // The query added a second reference, so this release leaves the one from creation.
  EXPECT_EQ(processor->Release(), 1);
  // The factory goes first: processors do not hold it.
  EXPECT_EQ(factory->Release(), 0);
  EXPECT_EQ(GetObjectCount(), Before + 1);
  const char* type = nullptr;
  // Calling the processor after its factory has been destroyed shows that it does not depend on
  // the factory.
  EXPECT_EQ(processor->GetMimeType(1, &type), 1);
  EXPECT_EQ(processor->Release(), 0);
}

TEST_F(FrameTest, TrackerGivenToCreateInstanceIsKeptUnregisteredAndUnregisteredAfterTheProcessorIsGone) {
  MockModuleTracker tracker(Log);
  ScriptProcessor* processor = MakeProcessor(&tracker);
  // One reference is the test's own and the other is the processor's.
  EXPECT_EQ(tracker.RefCount(), 2);
  EXPECT_EQ(processor->GetTracker(), &tracker);
  EXPECT_EQ(Log.Take(), (std::vector<std::string>{"tracker.AddRef"}));

  // Stays -1 if the callback never runs, so a missing unregistration cannot pass as a correct
  // count.
  int32_t aliveAtUnregister = -1;
  tracker.OnUnregister = [&] { aliveAtUnregister = GetObjectCount(); };
  EXPECT_EQ(processor->Release(), 0);
  // The last release takes a temporary tracker reference, lets the dying processor give back its
  // own, unregisters the module and then drops the temporary one. The tracker's count goes 2, 3,
  // 2, 1, so it is still referenced when UnregisterModule is called.
  EXPECT_EQ(Log.Take(), (std::vector<std::string>{"tracker.AddRef", "tracker.Release",
                                                  "tracker.UnregisterModule", "tracker.Release"}));
  EXPECT_EQ(aliveAtUnregister, Before) << "the processor is destroyed before the module is unregistered";
  ASSERT_EQ(tracker.Unregistered.size(), 1u);
  EXPECT_EQ(tracker.Unregistered[0], ThisModule());
  EXPECT_EQ(ModuleHandle(), ThisModule());
  EXPECT_EQ(tracker.RefCount(), 1);
}

TEST_F(FrameTest, SetTrackerTakesOneReferenceAndReplacesReleasingFirst) {
  MockModuleTracker a(Log, "a");
  MockModuleTracker b(Log, "b");
  ScriptProcessor* processor = MakeProcessor();
  processor->SetTracker(&a);
  processor->SetTracker(&a);
  EXPECT_EQ(Log.Take(), (std::vector<std::string>{"a.AddRef"})) << "storing the stored tracker changes nothing";
  processor->SetTracker(&b);
  // The old tracker is released before the new one is referenced, and the exact list pins that
  // order.
  EXPECT_EQ(Log.Take(), (std::vector<std::string>{"a.Release", "b.AddRef"}));
  processor->SetTracker(nullptr);
  EXPECT_EQ(Log.Take(), (std::vector<std::string>{"b.Release"}));
  EXPECT_EQ(processor->GetTracker(), nullptr);
  EXPECT_EQ(processor->Release(), 0);
  EXPECT_EQ(Log.Calls(), std::vector<std::string>{}) << "a final release without a tracker unregisters nothing";
}

TEST_F(FrameTest, RegisteringTwiceTakesOneReferenceAndUnregistersOnce) {
  MockModuleTracker tracker(Log);
  ScriptProcessor* processor = MakeProcessor();
  // The four calls differ in effect: the first takes a reference and registers, the second only
  // registers again, null only releases, and the last takes a new reference and registers. That
  // makes three registrations but a single held reference.
  processor->SetTrackerAndRegister(&tracker);
  processor->SetTrackerAndRegister(&tracker);
  processor->SetTrackerAndRegister(nullptr);
  processor->SetTrackerAndRegister(&tracker);
  EXPECT_EQ(Log.Take(), (std::vector<std::string>{"tracker.AddRef", "tracker.RegisterModule", "tracker.RegisterModule",
                                                  "tracker.Release", "tracker.AddRef", "tracker.RegisterModule"}));
  EXPECT_EQ(tracker.Registered, std::vector<ZemaModuleHandle>(3, ThisModule()));
  EXPECT_EQ(processor->AddRef(), 2);
  EXPECT_EQ(processor->Release(), 1);
  EXPECT_EQ(Log.Calls(), std::vector<std::string>{}) << "a release that is not the last touches no tracker";
  EXPECT_EQ(processor->Release(), 0);
  // Unregistration happens once at the final release, however many registrations came before.
  EXPECT_EQ(Log.Matching("tracker.UnregisterModule").size(), 1u);
  EXPECT_EQ(tracker.RefCount(), 1);
}

// Four threads make 500 sessions each on one shared processor, 2000 in all. The test's own
// reference keeps the processor alive throughout.
TEST_F(FrameTest, ReferenceCountsAndTheLiveCountStayExactUnderConcurrentUse) {
  ScriptProcessor* processor = MakeProcessor();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        processor->AddRef();
        ScriptSession* session = nullptr;
        // A failed ASSERT returns from the lambda only, so it ends this thread's loop and not the
        // test.
        ASSERT_EQ(processor->CreateSession(&session), RESULT_OK);
        session->AddRef();
        session->Release();
        // The session belongs to this thread alone, so its count is predictable. The processor's
        // count is shared between threads, so its results are not checked here.
        EXPECT_EQ(session->Release(), 0);
        processor->Release();
      }
    });
  }
  // The threads use the test's locals by reference, and the exact counts below mean something only
  // once all threads have stopped.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(GetObjectCount(), Before + 1);
  // A result of 0 shows that no reference was lost or added under contention.
  EXPECT_EQ(processor->Release(), 0);
}

// Copies channel and line into one string, so neither pointer has to stay valid after the call.
void Capture(void* user, const char* channel, const char* line) {
  static_cast<std::vector<std::string>*>(user)->push_back(std::string(channel) + ":" + line);
}

TEST(TraceLog, WritesToTheZemaChannel) {
  std::vector<std::string> lines;
  zema_support_set_trace_sink(&Capture, &lines);
  TraceLog(L"*** Non-ASCII (0x%02X%02X) in Unicode script\n", 0xFE, 0xFF);
  // The sink points at a local vector, so it must be removed before the test returns.
  zema_support_set_trace_sink(nullptr, nullptr);
  // The wide format arrives as narrow text with its newline kept, and the two bytes print side by
  // side as FEFF.
  EXPECT_EQ(lines, std::vector<std::string>{"ZEMA:*** Non-ASCII (0xFEFF) in Unicode script\n"});
}

}  // namespace
}  // namespace zema::test

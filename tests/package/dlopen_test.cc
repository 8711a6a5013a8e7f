// The plug-in as a host meets it: loaded with dlopen from the path in ZEMA_PLUGIN (default: the build
// tree's libzema.so) and driven only through GetFactory and GetObjectCount. Every test loads the library
// afresh and unloads it at the end, so each one sees the module's load and unload.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mocks/host_mocks.h"
#include "zema/support.h"
#include "zema/zema.h"

namespace zema::test {
namespace {

using Calls = std::vector<std::string>;

// An unset and an empty ZEMA_PLUGIN both select the build tree's library.
std::string PluginPath() {
  const char* path = std::getenv("ZEMA_PLUGIN");
  return path != nullptr && path[0] != '\0' ? path : ZEMA_BUILD_TREE_PLUGIN;
}

// RTLD_NOLOAD loads nothing: dlopen then yields a handle only for a library already in the
// process. That handle counts as a reference, so it is closed at once; if kept, it would itself
// hold the library in memory.
bool IsLoaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // dlopen on a resident library only raises its reference count, so static state from an
    // earlier load would carry over into this test.
    ASSERT_FALSE(IsLoaded(Path)) << "loaded before the test";
    Library = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(Library, nullptr) << dlerror();
    GetFactoryFn = reinterpret_cast<ZemaGetFactoryFn>(dlsym(Library, "GetFactory"));
    GetObjectCountFn = reinterpret_cast<ZemaGetObjectCountFn>(dlsym(Library, "GetObjectCount"));
    ASSERT_NE(GetFactoryFn, nullptr);
    ASSERT_NE(GetObjectCountFn, nullptr);
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(GetFactoryFn), &info), 0);
    // The library's load address, which the tests expect as the handle the plug-in registers with
    // a tracker.
    Module = info.dli_fbase;
  }
  void TearDown() override {
    // Null when dlopen failed in SetUp, since TearDown still runs then, or when the test has
    // called Unload itself.
    if (Library == nullptr) return;
    EXPECT_EQ(GetObjectCountFn(), 0);
    Unload();
  }
  void Unload() {
    ASSERT_EQ(dlclose(Library), 0);
    Library = nullptr;
    EXPECT_FALSE(IsLoaded(Path)) << "the library stayed loaded";
  }
  // The factory's count must fall to 0 here, so a live processor does not keep its factory. The
  // caller owns the returned reference.
  ScriptProcessor* MakeProcessor() {
    void* out = nullptr;
    EXPECT_EQ(GetFactoryFn(&IID_ScriptProcessor, &out), RESULT_OK);
    auto* factory = static_cast<ProcessorFactory*>(out);
    EXPECT_EQ(factory->CreateInstance(&IID_ScriptProcessor, &out), RESULT_OK);
    EXPECT_EQ(factory->Release(), 0);
    return static_cast<ScriptProcessor*>(out);
  }
  ScriptSession* MakeSession(ScriptProcessor* processor) {
    ScriptSession* session = nullptr;
    EXPECT_EQ(processor->CreateSession(&session), RESULT_OK);
    return session;
  }

  const std::string Path = PluginPath();
  void* Library = nullptr;
  ZemaGetFactoryFn GetFactoryFn = nullptr;
  ZemaGetObjectCountFn GetObjectCountFn = nullptr;
  ZemaModuleHandle Module = nullptr;
  CallLog Log;
};

TEST_F(PluginTest, HostDrivesTheWholeObjectChainAndTheBuiltInTrackerKeepsTheModuleRegistered) {
  ScriptProcessor* processor = MakeProcessor();
  const char* type = nullptr;
  ASSERT_EQ(processor->GetMimeType(0, &type), 1);
  EXPECT_STREQ(type, "application/x-javascript");
  MockScannerPlugin scanner(Log, "scan");
  ObjectBase* scanners[] = {&scanner};
  EXPECT_EQ(processor->AttachScanners(scanners, 1), 1);

  ScriptSession* session = MakeSession(processor);
  // The processor and the session; the factory already went in MakeProcessor.
  EXPECT_EQ(GetObjectCountFn(), 2);
  ASSERT_NE(session->GetTracker(), nullptr);
  EXPECT_EQ(zema_support_builtin_registrations(Module), 1);
  MockHostContext host(Log);
  MockScriptDocument document(Log, std::string("var s = 'abc';"));
  // Without a host Process returns 0; the same call after SetHost returns 1. The script is 14
  // bytes long, so the range covers all of it.
  EXPECT_EQ(session->Process(&document, 0, 14, PROCESS_FLAG_SCAN), 0);
  EXPECT_EQ(session->SetHost(&host), 2);
  EXPECT_EQ(session->Process(&document, 0, 14, PROCESS_FLAG_SCAN), 1);

  processor->DetachScanners();
  // The session still holds the processor, so one reference remains. Releasing the session gives
  // up both, and TearDown then expects an object count of 0.
  EXPECT_EQ(processor->Release(), 1);
  EXPECT_EQ(session->Release(), 0);
  EXPECT_EQ(zema_support_builtin_registrations(Module), 0);
  EXPECT_EQ(host.RefCount(), 1);
  EXPECT_EQ(scanner.RefCount(), 1);
}

TEST_F(PluginTest, TrackerSingletonIsAskedForUntilGivenThenKeptAndReleasedAtUnload) {
  MockModuleTracker tracker(Log);
  TrackerProviderScope provider(nullptr);
  ScriptProcessor* processor = MakeProcessor();

  ScriptSession* untracked = MakeSession(processor);
  EXPECT_EQ(untracked->GetTracker(), nullptr);
  EXPECT_EQ(untracked->Release(), 0);
  untracked = MakeSession(processor);
  EXPECT_EQ(provider.Requests(), 2) << "a null answer is asked for again";
  EXPECT_EQ(untracked->Release(), 0);

  provider.Give(&tracker);
  ScriptSession* first = MakeSession(processor);
  ScriptSession* second = MakeSession(processor);
  // Two requests came from the untracked sessions and one from the first tracked session; the
  // second reuses the kept tracker.
  EXPECT_EQ(provider.Requests(), 3) << "once given, the singleton is kept";
  EXPECT_EQ(first->GetTracker(), &tracker);
  EXPECT_EQ(second->GetTracker(), &tracker);
  EXPECT_EQ(tracker.RefCount(), 4) << "the owner, the singleton and one per session";
  EXPECT_EQ(tracker.Registered, std::vector<ZemaModuleHandle>(2, Module));
  EXPECT_EQ(first->Release(), 0);
  EXPECT_EQ(second->Release(), 0);
  EXPECT_EQ(processor->Release(), 0);
  EXPECT_EQ(tracker.Unregistered, std::vector<ZemaModuleHandle>(2, Module));
  EXPECT_EQ(tracker.RefCount(), 2);

  // Cleared so that the log holds only what the unload does. Unload runs in the test body because
  // tracker is a local: left to TearDown, the module would release a mock that is already
  // destroyed.
  Log.Clear();
  Unload();
  EXPECT_EQ(Log.Take(), Calls{"tracker.Release"}) << "unload gives back the singleton's one reference";
  EXPECT_EQ(tracker.RefCount(), 1);
}

TEST_F(PluginTest, UnloadLeavesATrackerNeverMadeTheSingletonAlone) {
  MockModuleTracker tracker(Log);
  TrackerProviderScope provider(&tracker);
  ScriptProcessor* processor = MakeProcessor();
  processor->SetTrackerAndRegister(&tracker);
  EXPECT_EQ(processor->Release(), 0);
  // The provider would hand over tracker if asked, so 0 requests show that neither making the
  // processor nor SetTrackerAndRegister asks for the singleton.
  EXPECT_EQ(provider.Requests(), 0);
  Log.Clear();
  Unload();
  EXPECT_EQ(Log.Calls(), Calls{});
  EXPECT_EQ(tracker.RefCount(), 1);
}

}  // namespace
}  // namespace zema::test

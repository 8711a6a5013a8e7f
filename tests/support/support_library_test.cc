// The support library through its C interface: trace channels and sinks, the module tracker and its
// provider, the lock and scoped guard.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif
#include <unistd.h>

#include "mocks/host_mocks.h"
#include "zema/support.h"

namespace zema::test {
namespace {

// Trace tests install a callback that copies each line into this record and compare it with the
// expected bytes; only the default-sink test goes through a real file. Tracker tests follow a
// pointer from the library, or from a test provider, through its registrations and reference
// counts. The lock test plays a holding thread against two contenders. Sink and provider are set
// through library calls that name no channel or module, so each test that changes one restores the
// default.
struct Captured {
  std::vector<std::string> Channels;
  std::vector<std::string> Lines;
};

// Sets ZEMA_TRACE, or unsets it for null, where the default sink reads it.
void SetTraceVariable(const char* value) {
#if defined(_WIN32)
  // A null value deletes the variable here too, matching unsetenv below.
  ASSERT_TRUE(SetEnvironmentVariableA("ZEMA_TRACE", value));
#else
  ASSERT_EQ(value != nullptr ? setenv("ZEMA_TRACE", value, 1) : unsetenv("ZEMA_TRACE"), 0);
#endif
}

// The user pointer is the one registered beside this callback. Both strings are copied, and the
// two vectors grow together, so equal indexes belong to one line.
void Capture(void* user, const char* channel, const char* line) {
  auto* captured = static_cast<Captured*>(user);
  captured->Channels.emplace_back(channel);
  captured->Lines.emplace_back(line);
}

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zema_support_trace_init(&Channel, L"ZEMA");
    zema_support_set_trace_sink(&Capture, &Lines);
  }
  // The sink goes first, since it holds a pointer to Lines, which dies with the fixture.
  void TearDown() override {
    zema_support_set_trace_sink(nullptr, nullptr);
    zema_support_trace_destroy(&Channel);
  }
  ZemaTraceChannel Channel{};
  Captured Lines;
};

TEST_F(TraceTest, LinesReachTheSinkAsUtf8ExactlyAsFormatted) {
  zema_support_trace_printf(&Channel, L"Zero byte found: assuming big endian\n");
  zema_support_trace_printf(&Channel, L"*** Non-ASCII (0x%02X%02X) in Unicode script\n", 0x4E, 0x2D);
  zema_support_trace_printf(&Channel, L"*** Odd number of bytes in Unicode script.");
  // U+1F600 is one wchar_t or a surrogate pair depending on the platform; either way it must
  // arrive as the single four-byte sequence F0 9F 98 80. In this wide format, %s still takes a
  // narrow string.
  zema_support_trace_printf(&Channel, L"%ls|%s|%d", L"\u00e9\u4e2d\U0001F600", "narrow", -7);
  const std::vector<std::string> expected = {"Zero byte found: assuming big endian\n",
                                             "*** Non-ASCII (0x4E2D) in Unicode script\n",
                                             "*** Odd number of bytes in Unicode script.",
                                             "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80|narrow|-7"};
  EXPECT_EQ(Lines.Lines, expected);
  EXPECT_EQ(Lines.Channels, std::vector<std::string>(4, "ZEMA"));
}

TEST_F(TraceTest, LongLinesArriveWhole) {
  // The brackets show that neither end was cut: 511 makes a line of 513 characters.
  for (const size_t length : {511u, 512u, 5000u, 40000u}) {
    const std::wstring text(length, L'x');
    zema_support_trace_printf(&Channel, L"[%ls]", text.c_str());
    ASSERT_FALSE(Lines.Lines.empty());
    EXPECT_EQ(Lines.Lines.back(), "[" + std::string(length, 'x') + "]") << length;
  }
}

TEST_F(TraceTest, LoneSurrogatesAndInvalidUnitsBecomeReplacementCharacters) {
  // 0xD800 is a high surrogate and 'b' is no low one, so that unit alone is replaced and 'b' must
  // survive.
  const wchar_t bad[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
  zema_support_trace_printf(&Channel, L"%ls", bad);
  ASSERT_EQ(Lines.Lines.size(), 1u);
  // The literal is split because "\xBDb" would read the b as another hex digit.
  EXPECT_EQ(Lines.Lines[0], "a\xEF\xBF\xBD" "b");
}

TEST_F(TraceTest, DefaultSinkAppendsToTheFileNamedByZemaTraceAndDropsWhenUnset) {
  zema_support_set_trace_sink(nullptr, nullptr);
  char path[] = "/tmp/zema-trace-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Only the name is needed from here on; the sink opens the file itself.
  close(fd);
  SetTraceVariable(path);
  zema_support_trace_printf(&Channel, L"one %d\n", 1);
  // No newline is passed, and none may be added; "one 1" must still precede it, which shows
  // appending.
  zema_support_trace_printf(&Channel, L"two");
  SetTraceVariable(nullptr);
  zema_support_trace_printf(&Channel, L"dropped\n");
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "one 1\ntwo");
  std::remove(path);
}

TEST(ModuleTracker, BuiltInTrackerCountsRegistrationsPerModule) {
  // The returned pointer carries a reference, given back by the last Release of the test.
  auto* tracker = static_cast<ModuleTracker*>(zema_support_get_module_tracker());
  ASSERT_NE(tracker, nullptr);
  void* queried = nullptr;
  ASSERT_EQ(tracker->QueryInterface(&IID_ObjectBase, &queried), RESULT_OK);
  EXPECT_EQ(queried, tracker);
  // Returns only the reference QueryInterface added; the tracker stays usable.
  tracker->Release();
  int a = 0, b = 0;
  EXPECT_FALSE(Failed(tracker->RegisterModule(&a)));
  EXPECT_FALSE(Failed(tracker->RegisterModule(&a)));
  EXPECT_FALSE(Failed(tracker->RegisterModule(&b)));
  EXPECT_EQ(zema_support_builtin_registrations(&a), 2);
  EXPECT_EQ(zema_support_builtin_registrations(&b), 1);
  EXPECT_FALSE(Failed(tracker->UnregisterModule(&a)));
  EXPECT_EQ(zema_support_builtin_registrations(&a), 1);
  EXPECT_FALSE(Failed(tracker->UnregisterModule(&b)));
  // A surplus call must fail and leave the count at 0, not take it to -1.
  EXPECT_TRUE(Failed(tracker->UnregisterModule(&b))) << "nothing left to unregister";
  EXPECT_EQ(zema_support_builtin_registrations(&b), 0);
  EXPECT_FALSE(Failed(tracker->UnregisterModule(&a)));
  tracker->Release();
}

TEST(ModuleTracker, ProviderReplacesTheBuiltInTrackerUntilReset) {
  CallLog log;
  MockModuleTracker mock(log);
  {
    TrackerProviderScope scope(&mock);
    void* given = zema_support_get_module_tracker();
    EXPECT_EQ(given, static_cast<ModuleTracker*>(&mock));
    // The second reference is the one handed to the caller, so the test releases it.
    EXPECT_EQ(mock.RefCount(), 2);
    mock.Release();
    // A provider answering null is passed on as null, with no fallback to the built-in tracker;
    // the request count of 2 confirms it was asked both times.
    scope.Give(nullptr);
    EXPECT_EQ(zema_support_get_module_tracker(), nullptr);
    EXPECT_EQ(scope.Requests(), 2);
  }
  auto* builtin = static_cast<ModuleTracker*>(zema_support_get_module_tracker());
  ASSERT_NE(builtin, nullptr);
  // The mock is converted to its ModuleTracker base before void*, because a base can sit at a
  // different address from the whole object.
  EXPECT_NE(static_cast<void*>(builtin), static_cast<void*>(static_cast<ModuleTracker*>(&mock)));
  builtin->Release();
}

TEST(Lock, GuardHoldsTheLockUntilDestroyedAndTimeLimitsAreKept) {
  ZemaLock lock{};
  zema_support_lock_init(&lock);
  ZemaGuard held{};
  ASSERT_EQ(zema_support_guard_init(&held, &lock, ZEMA_WAIT_FOREVER, 0), 1);
  EXPECT_EQ(held.Held, &lock);

  // Starting at -1 keeps "never ran" apart from 0, which would mean the lock was obtained.
  std::atomic<int> timedOut{-1};
  std::thread([&] {
    ZemaGuard other{};
    timedOut = zema_support_guard_init(&other, &lock, 20, 0) == 0 ? 1 : 0;
    EXPECT_EQ(other.Held, nullptr);
  }).join();
  EXPECT_EQ(timedOut.load(), 1);

  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    ZemaGuard other{};
    acquired = zema_support_guard_init(&other, &lock, ZEMA_WAIT_FOREVER, 0) == 1;
    zema_support_guard_destroy(&other);
  });
  // Gives the waiter time to reach the lock; had the guard let it through, acquired would now be
  // true.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(acquired.load());
  // Must come before the join: the waiter has no time limit, so joining first would hang.
  zema_support_guard_destroy(&held);
  waiter.join();
  EXPECT_TRUE(acquired.load());
  EXPECT_EQ(held.Held, nullptr);
  // Both guards are destroyed and the waiter joined by now, so nobody uses the lock.
  zema_support_lock_destroy(&lock);
}

}  // namespace
}  // namespace zema::test

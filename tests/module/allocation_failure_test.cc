// Allocation failure inside the creating operations: for k = 1, 2, ... the k-th allocation made by the
// call fails, until a call runs without a failure. Every failing call must answer RESULT_OUT_OF_MEMORY,
// leave its out location as documented, give back every block it allocated and every reference it took,
// and leave GetObjectCount where it was.
#include <gtest/gtest.h>

#include <functional>

#include "mocks/fail_new.h"
#include "zema/support.h"
#include "zema/zema.h"

namespace zema::test {
namespace {

void* const kUntouched = reinterpret_cast<void*>(0x5A5A5A5A);

// The built-in tracker's count, read without changing it. It never allocates, so it can take part.
int32_t TrackerCount(ModuleTracker* tracker) {
  const int32_t count = tracker->AddRef() - 1;
  tracker->Release();
  return count;
}

// Runs call with the k-th allocation failing for k = 1, 2, ...; check runs after every failing call.
// Returns the number of allocations the call makes when none fails.
int ForEachFailingAllocation(const std::function<Result()>& call, const std::function<void()>& check) {
  for (int k = 1; k < 100; ++k) {
    SCOPED_TRACE(k);
    const int32_t before = GetObjectCount();
    FailAllocationAt(k);
    const Result result = call();
    const bool failed = AllocationFailed();
    const int64_t leftAllocated = LiveAllocationsSinceArmed();
    DisarmAllocationFailure();
    if (!failed) {
      EXPECT_EQ(result, RESULT_OK);
      return k - 1;
    }
    EXPECT_EQ(result, RESULT_OUT_OF_MEMORY);
    EXPECT_EQ(leftAllocated, 0) << "blocks left behind";
    EXPECT_EQ(GetObjectCount(), before);
    check();
  }
  ADD_FAILURE() << "the call never ran without a failure";
  return -1;
}

TEST(AllocationFailure, GetFactoryLeavesTheOutLocationUntouched) {
  void* out = kUntouched;
  const int allocations = ForEachFailingAllocation([&] { return GetFactory(&IID_ScriptProcessor, &out); },
                                                   [&] { EXPECT_EQ(out, kUntouched); });
  EXPECT_GE(allocations, 1);
  ASSERT_NE(out, kUntouched);
  EXPECT_EQ(static_cast<ProcessorFactory*>(out)->Release(), 0);
}

TEST(AllocationFailure, CreateInstanceStoresNullAndTakesNoTrackerReference) {
  void* made = nullptr;
  ASSERT_EQ(GetFactory(&IID_ScriptProcessor, &made), RESULT_OK);
  auto* factory = static_cast<ProcessorFactory*>(made);
  auto* tracker = static_cast<ModuleTracker*>(zema_support_get_module_tracker());
  ASSERT_NE(tracker, nullptr);
  const int32_t trackerCount = TrackerCount(tracker);
  for (ModuleTracker* given : {static_cast<ModuleTracker*>(nullptr), tracker}) {
    void* out = kUntouched;
    const int allocations = ForEachFailingAllocation(
        [&] { return factory->CreateInstanceWithTracker(&IID_ScriptProcessor, &out, given); },
        [&] {
          EXPECT_EQ(out, nullptr);
          EXPECT_EQ(TrackerCount(tracker), trackerCount);
        });
    EXPECT_GE(allocations, 2) << "the processor and its MIME type list";
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(static_cast<ScriptProcessor*>(out)->Release(), 0);
  }
  EXPECT_EQ(TrackerCount(tracker), trackerCount);
  tracker->Release();
  EXPECT_EQ(factory->Release(), 0);
}

TEST(AllocationFailure, CreateSessionLeavesTheOutLocationAndTheProcessorAsTheyWere) {
  void* made = nullptr;
  ASSERT_EQ(GetFactory(&IID_ScriptProcessor, &made), RESULT_OK);
  auto* factory = static_cast<ProcessorFactory*>(made);
  ASSERT_EQ(factory->CreateInstance(&IID_ScriptProcessor, &made), RESULT_OK);
  auto* processor = static_cast<ScriptProcessor*>(made);
  const auto processorCount = [&] {
    const int32_t count = processor->AddRef() - 1;
    processor->Release();
    return count;
  };
  const int32_t before = processorCount();
  ScriptSession* out = static_cast<ScriptSession*>(kUntouched);
  const int allocations = ForEachFailingAllocation([&] { return processor->CreateSession(&out); },
                                                   [&] {
                                                     EXPECT_EQ(out, kUntouched);
                                                     EXPECT_EQ(processorCount(), before);
                                                   });
  EXPECT_GE(allocations, 1);
  ASSERT_NE(out, kUntouched);
  EXPECT_EQ(out->Release(), 0);
  EXPECT_EQ(processor->Release(), 0);
  EXPECT_EQ(factory->Release(), 0);
}

}  // namespace
}  // namespace zema::test

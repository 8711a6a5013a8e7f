// A processor made the way a host makes one (GetFactory, CreateInstance), with the recording mocks the
// tests hand to it. Every object made must be gone by the end of the test.
#pragma once

#include <gtest/gtest.h>

#include "mocks/host_mocks.h"
#include "zema/zema.h"

namespace zema::test {

class ProcessorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    void* out = nullptr;
    ASSERT_EQ(GetFactory(&IID_ScriptProcessor, &out), RESULT_OK);
    auto* factory = static_cast<ProcessorFactory*>(out);
    ASSERT_EQ(factory->CreateInstance(&IID_ScriptProcessor, &out), RESULT_OK);
    ASSERT_EQ(factory->Release(), 0);
    Processor = static_cast<ScriptProcessor*>(out);
  }
  void TearDown() override {
    if (Processor != nullptr) {
      EXPECT_EQ(Processor->Release(), 0);
      Processor = nullptr;
    }
    EXPECT_EQ(GetObjectCount(), Before) << "objects left alive";
  }
  // The processor's reference count, read without changing it.
  int32_t ProcessorCount() {
    const int32_t count = Processor->AddRef() - 1;
    Processor->Release();
    return count;
  }

  const int32_t Before = GetObjectCount();
  CallLog Log;
  ScriptProcessor* Processor = nullptr;
};

}  // namespace zema::test

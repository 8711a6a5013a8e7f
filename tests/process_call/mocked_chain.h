// Fixture for the tests that follow Process call by call: the recording host mocks (host, two scanner
// plug-ins A and B, documents) on the object chain of ProcessHarness, with one CallLog for everything.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "process_call/process_harness.h"
#include "mocks/host_mocks.h"

namespace zema::test {

class MockedChainTest : public ::testing::Test {
 protected:
  // Builds the chain with the given scanners attached; the log starts empty afterwards.
  void Start(const std::vector<ObjectBase*>& scanners, bool bindHost = true) {
    Chain = std::make_unique<ProcessHarness>(bindHost ? Host.Ptr() : nullptr, scanners);
    Log.Clear();
  }
  void StartWithAB() { Start({A.Ptr(), B.Ptr()}); }

  uint8_t Run(MockScriptDocument& document, int32_t start, int32_t length, uint32_t flags) {
    return Chain->Session->Process(document.Ptr(), start, length, flags);
  }
  // Processes the whole document with the scan flag.
  uint8_t Scan(MockScriptDocument& document) {
    return Run(document, 0, static_cast<int32_t>(document.Bytes.size()), ZEMA_PROCESS_FLAG_SCAN);
  }
  [[nodiscard]] SessionObject& Object() const { return Chain->Object(); }

  void TearDown() override {
    Chain.reset();
    for (MockScannerPlugin* plugin : {&A, &B}) {
      // Only the mock's own reference is left once the plug-in has released the context.
      for (const auto& context : plugin->Contexts) EXPECT_EQ(context->RefCount(), 1) << context->Name();
    }
  }

  CallLog Log;
  MockHostContext Host{Log};
  MockScannerPlugin A{Log, "A"};
  MockScannerPlugin B{Log, "B"};
  std::unique_ptr<ProcessHarness> Chain;  // after the mocks: goes first
};

using Calls = std::vector<std::string>;

}  // namespace zema::test

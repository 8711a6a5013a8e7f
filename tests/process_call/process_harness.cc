/*
 * Builds and takes apart the object chain for the processing tests, with each creation step
 * checked by a gtest expectation.
 */
#include "process_call/process_harness.h"

#include <gtest/gtest.h>

namespace zema::test {

// The count is taken before the factory exists, so it leaves out the chain's own objects.
ProcessHarness::ProcessHarness(HostContext* host, const std::vector<ObjectBase*>& scanners)
    : ObjectsBefore(GetObjectCount()) {
  EXPECT_EQ(GetFactory(&IID_ScriptProcessor, reinterpret_cast<void**>(&Factory)), RESULT_OK);
  EXPECT_EQ(Factory->CreateInstance(&IID_ScriptProcessor, reinterpret_cast<void**>(&Processor)), RESULT_OK);
  EXPECT_EQ(Processor->AttachScanners(scanners.data(), static_cast<int32_t>(scanners.size())), 1);
  Session = NewSession(host);
}

// Sessions from NewSession must be released by now, or the final count stays above ObjectsBefore.
ProcessHarness::~ProcessHarness() {
  Session->Release();
  Processor->DetachScanners();
  Processor->Release();
  Factory->Release();
  EXPECT_EQ(GetObjectCount(), ObjectsBefore);
}

ScriptSession* ProcessHarness::NewSession(HostContext* host) {
  ScriptSession* session = nullptr;
  EXPECT_EQ(Processor->CreateSession(&session), RESULT_OK);
  if (host != nullptr) (void)session->SetHost(host);
  return session;
}

}  // namespace zema::test

// The object chain a host builds, for the processing tests: GetFactory, CreateInstance, AttachScanners,
// CreateSession and SetHost, all through the interface tables; taken apart again (session, detach,
// processor, factory) when the harness goes, which then expects GetObjectCount back where it was.
#pragma once

#include <cstdint>
#include <vector>

#include "processor/script_session.h"
#include "zema/zema.h"

namespace zema::test {

class ProcessHarness final {
 public:
  // Attaches scanners in order and binds host to the session unless it is null.
  ProcessHarness(HostContext* host, const std::vector<ObjectBase*>& scanners);
  ~ProcessHarness();
  ProcessHarness(const ProcessHarness&) = delete;
  ProcessHarness& operator=(const ProcessHarness&) = delete;

  // A further session of the same processor, bound to host; the caller releases it.
  [[nodiscard]] ScriptSession* NewSession(HostContext* host);
  // The session's own fields (IsWide, BigEndian, LexerRoutine).
  [[nodiscard]] SessionObject& Object() const { return *static_cast<SessionObject*>(Session); }

  ScriptProcessor* Processor = nullptr;
  ScriptSession* Session = nullptr;
  const int32_t ObjectsBefore;

 private:
  ProcessorFactory* Factory = nullptr;
};

}  // namespace zema::test

#include "processor/script_session.h"

namespace zema {

SessionObject::~SessionObject() {
  Processor.Reset();
  Host.Reset();
  Tracker.Reset();
}

int32_t SessionObject::SetHost(HostContext* host) {
  if (host == nullptr) return 0;
  // AddRef before the old Release, so rebinding the bound host never lets its count touch 0.
  const int32_t count = host->AddRef();
  Host = ComPtr<HostContext>::Adopt(host);
  return count;
}

}  // namespace zema

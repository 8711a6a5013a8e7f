// The ScriptSession: processes the script blocks the host finds in a document, one Process call per
// block. Made only by ProcessorObject::CreateSession, which binds it to its processor and to the module's
// tracker; the host binds its HostContext with SetHost.
//
// The fields below are the state the processing flow works with; they are public so that the flow
// (and its scanning and reports) can read and write them directly.
//
// Thread safety: no lock. One Process call at a time per session, and SetHost must not overlap Process.
#pragma once

#include <cstdint>

#include "lexer/lexer.h"
#include "object/com_ptr.h"
#include "object/counted_object.h"
#include "processor/script_processor.h"
#include "zema/categories.h"
#include "zema/plugin_interfaces.h"

namespace zema {

class SessionObject final : public TrackedObject<SessionObject, ScriptSession> {
 public:
  static constexpr const Guid* kInterfaces[] = {&IID_ObjectBase, &IID_ScriptSession};

  SessionObject() = default;

  // Takes a reference on host, then gives back the previous host's (also when it is the same host).
  // Returns the result of host's AddRef. A null host changes nothing and returns 0.
  int32_t ZEMA_CALL SetHost(HostContext* host) override;
  uint8_t ZEMA_CALL IsReady() override { return 1; }
  // 0 when no host is bound or the block could not be read whole (see ProcessBlock), else 1.
  uint8_t ZEMA_CALL Process(ScriptDocument* document, int32_t start, int32_t length, uint32_t flags) override;

  ComPtr<HostContext> Host;               // set by SetHost
  ComPtr<ProcessorObject> Processor;      // set once by CreateSession
  int32_t ContextParameter = 1;           // handed to every ScanContext's BeginScan
  int32_t Category = CATEGORY_SCRIPT;     // asked of the policy, and reported for policy removals
  uint8_t IsWide = 0;                     // the last detection took its block as UTF-16
  uint8_t BigEndian = 0;                  // byte order of the last block taken as UTF-16
  LexerEntry LexerRoutine = &Lexer;       // the lexer's entry; Process reaches the lexer only through it

 private:
  // Gives back the processor, then the host, then the tracker.
  ~SessionObject() override;
};

}  // namespace zema

/*
 * Turns ProcessBlock's bool into the interface's 1 or 0, passing the session as state.
 */
#include "processor/process_flow.h"
#include "processor/script_session.h"

namespace zema {

uint8_t SessionObject::Process(ScriptDocument* document, int32_t start, int32_t length, uint32_t flags) {
  return ProcessBlock(*this, document, start, length, flags) ? 1 : 0;
}

}  // namespace zema

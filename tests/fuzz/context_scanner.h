// The fuzz targets' scanner plug-in: each block gets a new Context (a ScanContext of the target's own,
// made with new and one reference, released by the plug-in when the block is done). Not counted: it
// lives as long as the target.
#pragma once

#include <zema/zema.h>

#include "scanner/host_objects.h"

namespace zema::fuzz {

template <class Context>
class ContextScanner final : public zema::ScannerPlugin {
 public:
  zema::Result ZEMA_CALL QueryInterface(const zema::Guid* id, void** out) override {
    return host::AnswerQuery(this, id, out, &zema::IID_ScriptScanner);
  }
  int32_t ZEMA_CALL AddRef() override { return 2; }
  int32_t ZEMA_CALL Release() override { return 1; }
  zema::Result ZEMA_CALL OnAttach() override { return zema::RESULT_OK; }
  zema::Result ZEMA_CALL OnDetach() override { return zema::RESULT_OK; }
  zema::Result ZEMA_CALL CreateScanContext(zema::ScanContext** out) override {
    if (!out) return zema::RESULT_INVALID_ARG;
    auto* context = new Context();
    context->AddRef();
    *out = context;
    return zema::RESULT_OK;
  }
};

}  // namespace zema::fuzz

// The ScriptProcessor the factory makes: it names its MIME types, keeps the host's scanner plug-ins and
// hands out sessions. It never looks at script data.
//
// Thread safety: no lock. AttachScanners, DetachScanners and the sessions' reading of Scanners() must
// not overlap; GetMimeType and IsMimeTypeSupported only read data fixed at construction.
#pragma once

#include <string>
#include <vector>

#include "object/com_ptr.h"
#include "object/counted_object.h"
#include "zema/plugin_interfaces.h"

namespace zema {

class ProcessorObject final : public TrackedObject<ProcessorObject, ScriptProcessor> {
 public:
  static constexpr const Guid* kInterfaces[] = {&IID_ObjectBase, &IID_ScriptProcessor};
  using ScannerList = std::vector<ComPtr<ScannerPlugin>>;

  // Fills the MIME type list; throws std::bad_alloc when that fails.
  ProcessorObject();

  // Only a call made while no attach is outstanding attaches: each object answering IID_ScriptScanner
  // gets OnAttach and is appended, in order; others are skipped. Always 1. A failure to make room for
  // the list propagates as std::bad_alloc before anything changed.
  uint8_t ZEMA_CALL AttachScanners(ObjectBase* const* objects, int32_t count) override;
  // The call that brings the attach count back to 0 gives every scanner OnDetach and Release, last
  // attached first.
  void ZEMA_CALL DetachScanners() override;
  // On success *out holds a new session (count 1) that holds this processor and, when the support
  // library gave one, the module's tracker, registered once. On failure *out is untouched.
  Result ZEMA_CALL CreateSession(ScriptSession** out) override;
  // 1 with *out set for an index in the list; 0 with *out untouched otherwise.
  uint8_t ZEMA_CALL GetMimeType(int32_t index, const char** out) override;
  // Exact, case-sensitive comparison over the whole text.
  uint8_t ZEMA_CALL IsMimeTypeSupported(const char* mimeType) override;

  // The attached scanners in attach order; sessions read it while they scan.
  [[nodiscard]] const ScannerList& Scanners() const noexcept { return AttachedScanners; }
  [[nodiscard]] int32_t AttachCount() const noexcept { return Attaches; }

 private:
  ~ProcessorObject() override;
  void DetachStep();

  int32_t Attaches = 0;  // AttachScanners calls not yet matched by DetachScanners
  std::vector<std::string> MimeTypes;
  ScannerList AttachedScanners;  // each entry owns the reference its QueryInterface gave
};

}  // namespace zema

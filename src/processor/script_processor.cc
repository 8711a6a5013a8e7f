#include "processor/script_processor.h"

#include <utility>

#include "object/new_object.h"
#include "processor/script_session.h"

namespace zema {

ProcessorObject::ProcessorObject() {
  MimeTypes.reserve(2);
  MimeTypes.emplace_back("application/x-javascript");
  MimeTypes.emplace_back("text/javascript");
}

// Destruction: the tracker reference goes first, then one detach step. Scanners still listed after it
// (more attaches than detaches) get no OnDetach, but their references are given back with the list.
ProcessorObject::~ProcessorObject() {
  Tracker.Reset();
  DetachStep();
}

uint8_t ProcessorObject::AttachScanners(ObjectBase* const* objects, int32_t count) {
  const bool attaching = Attaches == 0 && count > 0 && objects != nullptr;
  // Room first, so that no scanner is attached and then lost when the list cannot grow.
  if (attaching) AttachedScanners.reserve(static_cast<size_t>(count));
  if (Attaches++ != 0 || !attaching) return 1;
  for (int32_t i = 0; i < count; ++i) {
    if (objects[i] == nullptr) continue;
    ScannerPlugin* scanner = nullptr;
    if (Failed(objects[i]->QueryInterface(&IID_ScriptScanner, reinterpret_cast<void**>(&scanner)))) continue;
    ComPtr<ScannerPlugin> held = ComPtr<ScannerPlugin>::Adopt(scanner);
    (void)held->OnAttach();
    AttachedScanners.push_back(std::move(held));
  }
  return 1;
}

void ProcessorObject::DetachScanners() { DetachStep(); }

void ProcessorObject::DetachStep() {
  if (Attaches <= 0) return;
  if (--Attaches != 0) return;
  while (!AttachedScanners.empty()) {
    (void)AttachedScanners.back()->OnDetach();
    AttachedScanners.pop_back();
  }
}

Result ProcessorObject::CreateSession(ScriptSession** out) {
  if (out == nullptr) return RESULT_INVALID_ARG;
  SessionObject* made = nullptr;
  if (const Result result = NewObject(&made); Failed(result)) return result;
  ComPtr<ScriptSession> session = ComPtr<ScriptSession>::Share(made->AsInterface());
  if (session->GetTracker() == nullptr) session->SetTrackerAndRegister(GetModuleTracker());
  made->Processor = ComPtr<ProcessorObject>::Share(this);
  *out = session.Detach();
  return RESULT_OK;
}

uint8_t ProcessorObject::GetMimeType(int32_t index, const char** out) {
  if (index < 0 || static_cast<size_t>(index) >= MimeTypes.size() || out == nullptr) return 0;
  *out = MimeTypes[static_cast<size_t>(index)].c_str();
  return 1;
}

uint8_t ProcessorObject::IsMimeTypeSupported(const char* mimeType) {
  if (mimeType == nullptr) return 0;
  for (const std::string& type : MimeTypes) {
    if (type == mimeType) return 1;
  }
  return 0;
}

}  // namespace zema

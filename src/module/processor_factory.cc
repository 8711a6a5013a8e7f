/*
 * Creates processors and the factory that makes them: NewObject yields an object with count 0, one
 * reference is taken for the caller, and a failed later step deletes the object directly.
 */
#include "module/processor_factory.h"

#include "object/new_object.h"
#include "processor/script_processor.h"

namespace zema {

Result FactoryObject::CreateInstance(const Guid* id, void** out) {
  return AsInterface()->CreateInstanceWithTracker(id, out, nullptr);
}

Result FactoryObject::CreateInstanceWithTracker(const Guid* id, void** out, ModuleTracker* tracker) {
  if (out == nullptr) return RESULT_INVALID_ARG;
  *out = nullptr;
  ProcessorObject* processor = nullptr;
  if (const Result made = NewObject(&processor); Failed(made)) return made;
  // Its QueryInterface stores null in *out when it fails, and a null id fails there as well.
  if (const Result answered = processor->QueryInterface(id, out); Failed(answered)) {
    processor->DestroyUnreferenced();
    return answered;
  }
  const Result initialized = processor->Initialize();
  if (Failed(initialized)) {
    // QueryInterface has already raised the count to 1, but this call has not returned, so that
    // reference is dropped with the object.
    processor->DestroyUnreferenced();
    *out = nullptr;
    return initialized;
  }
  // Comes last, so a failed creation never takes a tracker reference.
  if (tracker != nullptr) processor->SetTracker(tracker);
  return initialized;
}

Result NewFactory(const Guid* id, void** out) noexcept {
  if (out == nullptr || id == nullptr) return RESULT_INVALID_ARG;
  // IID_FactoryBase and IID_ProcessorFactory are refused here, although the finished factory's
  // QueryInterface answers both.
  if (!SameGuid(*id, IID_ObjectBase) && !SameGuid(*id, IID_ScriptProcessor)) return RESULT_INVALID_ARG;
  FactoryObject* factory = nullptr;
  if (const Result made = NewObject(&factory); Failed(made)) return made;
  *out = factory->AsInterface();
  factory->AddRef();
  return RESULT_OK;
}

}  // namespace zema

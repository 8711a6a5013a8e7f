// The ProcessorFactory that GetFactory hands out: it creates ScriptProcessor objects and holds nothing.
// Its tracker reference stays empty (no operation of its interface sets it).
#pragma once

#include "object/counted_object.h"
#include "zema/plugin_interfaces.h"

namespace zema {

class FactoryObject final : public ComObject<FactoryObject, ProcessorFactory> {
 public:
  static constexpr const Guid* kInterfaces[] = {&IID_ObjectBase, &IID_FactoryBase, &IID_ProcessorFactory};

  FactoryObject() = default;

  // CreateInstanceWithTracker with a null tracker.
  Result ZEMA_CALL CreateInstance(const Guid* id, void** out) override;
  // On success *out holds the new processor with count 1 (taken by its QueryInterface) and the processor
  // keeps a reference to a non-null tracker without registering with it. On failure *out is null
  // (untouched when out is null) and nothing made survives.
  Result ZEMA_CALL CreateInstanceWithTracker(const Guid* id, void** out, ModuleTracker* tracker) override;

 private:
  ~FactoryObject() override = default;
};

// GetFactory's work: on success *out holds a new factory with count 1; on failure *out is untouched.
[[nodiscard]] Result NewFactory(const Guid* id, void** out) noexcept;

}  // namespace zema

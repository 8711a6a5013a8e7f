// The lifetime machinery every object of the plug-in shares, in one place:
// - CountedObject: the reference count and the module's LiveObjectCount;
// - ComObject<Derived, Interface>: QueryInterface, AddRef and Release (with the final-release sequence)
//   for a class that lists its identifiers in `static constexpr const Guid* kInterfaces[]`, and the
//   tracker reference every object carries;
// - TrackedObject<Derived, Interface>: GetTracker, SetTracker and SetTrackerAndRegister for interfaces
//   that offer them (processor, session).
//
// Objects are born with count 0; their creator takes the first reference. Destructors are not public:
// an object is destroyed only by its final Release, or by DestroyUnreferenced while nothing refers to it.
//
// Thread safety: AddRef and Release may be called from any thread. The tracker reference is set by the
// creator before the object is shared and read by the final release, which only one thread reaches.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "object/com_ptr.h"
#include "object/module_state.h"
#include "zema/host_interfaces.h"
#include "zema/identifiers.h"
#include "zema/results.h"

namespace zema {

// Byte-for-byte comparison of all 16 bytes; identifiers match in no other way.
[[nodiscard]] inline bool SameGuid(const Guid& a, const Guid& b) noexcept {
  return std::memcmp(&a, &b, sizeof(Guid)) == 0;
}

template <size_t N>
[[nodiscard]] bool AnswersInterface(const Guid* const (&answered)[N], const Guid& id) noexcept {
  for (const Guid* candidate : answered) {
    if (SameGuid(*candidate, id)) return true;
  }
  return false;
}

class CountedObject {
 public:
  CountedObject(const CountedObject&) = delete;
  CountedObject& operator=(const CountedObject&) = delete;

  // Hooks around an object's life; no object replaces them today.
  [[nodiscard]] virtual Result Initialize() { return RESULT_OK; }
  virtual void OnFinalRelease() {}

 protected:
  CountedObject() noexcept { LiveObjectCount.fetch_add(1, std::memory_order_relaxed); }
  // Runs after every member and derived part is gone, so the count drops last.
  virtual ~CountedObject() { LiveObjectCount.fetch_sub(1, std::memory_order_release); }

  // AddRef needs no ordering (relaxed). A decrement is acquire-release, so every write made through other
  // references happens before the destruction that the last decrement starts. (A release decrement with
  // an acquire fence at 0 would do as well; ThreadSanitizer does not follow fences.)
  std::atomic<int32_t> RefCount{0};
};

template <class Derived, class Interface>
class ComObject : public Interface, public CountedObject {
 public:
  Result ZEMA_CALL QueryInterface(const Guid* id, void** out) override {
    if (out == nullptr) return RESULT_INVALID_ARG;
    if (id == nullptr || !AnswersInterface(Derived::kInterfaces, *id)) {
      *out = nullptr;
      return id == nullptr ? RESULT_INVALID_ARG : RESULT_NO_INTERFACE;
    }
    // Every identifier yields the same pointer: the one interface the object implements.
    *out = AsInterface();
    AsInterface()->AddRef();
    return RESULT_OK;
  }

  int32_t ZEMA_CALL AddRef() override { return RefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

  int32_t ZEMA_CALL Release() override {
    static_assert(!std::is_destructible_v<Derived>, "objects die by Release only: keep the destructor private");
    const int32_t left = RefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left != 0) return left;
    // Stabilise: a Release that the destructor triggers on this object cannot reach 0 a second time.
    RefCount.store(1, std::memory_order_relaxed);
    OnFinalRelease();
    // The local reference keeps the tracker alive across the destruction, so that UnregisterModule comes
    // after the object is gone and LiveObjectCount has dropped, and only then is the tracker let go.
    ComPtr<ModuleTracker> tracker = ComPtr<ModuleTracker>::Share(Tracker.Get());
    delete this;
    if (tracker) (void)tracker->UnregisterModule(ModuleHandle());
    return 0;
  }

  // Destroys an object that nobody holds a counted reference to (a creator giving up on it).
  void DestroyUnreferenced() { delete this; }

  Interface* AsInterface() noexcept { return static_cast<Interface*>(this); }

 protected:
  ComObject() = default;
  ~ComObject() override = default;

  ComPtr<ModuleTracker> Tracker;  // null, or one reference held
};

template <class Derived, class Interface>
class TrackedObject : public ComObject<Derived, Interface> {
 public:
  // Borrowed: no reference for the caller.
  ModuleTracker* ZEMA_CALL GetTracker() override { return this->Tracker.Get(); }

  void ZEMA_CALL SetTracker(ModuleTracker* tracker) override {
    if (tracker == this->Tracker.Get()) return;
    this->Tracker.Reset();
    this->Tracker = ComPtr<ModuleTracker>::Share(tracker);
  }

  // Registers once per call with a non-null tracker; SetTracker goes through the table on purpose.
  void ZEMA_CALL SetTrackerAndRegister(ModuleTracker* tracker) override {
    this->AsInterface()->SetTracker(tracker);
    if (ModuleTracker* stored = this->Tracker.Get()) (void)stored->RegisterModule(ModuleHandle());
  }

 protected:
  TrackedObject() = default;
  ~TrackedObject() override = default;
};

}  // namespace zema

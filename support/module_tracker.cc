// The module tracker: the host's provider when one is set, else the built-in tracker, a process-wide
// object that counts registrations per module handle in a fixed table (it never allocates).
#include <atomic>
#include <cstring>
#include <mutex>

#include "static_init.h"
#include "zema/host_interfaces.h"
#include "zema/support.h"

namespace {

class BuiltinTracker final : public zema::ModuleTracker {
 public:
  BuiltinTracker() = default;

  zema::Result ZEMA_CALL QueryInterface(const zema::Guid* id, void** out) override {
    if (out == nullptr) return zema::RESULT_INVALID_ARG;
    if (id == nullptr || std::memcmp(id, &zema::IID_ObjectBase, sizeof *id) != 0) {
      *out = nullptr;
      return id == nullptr ? zema::RESULT_INVALID_ARG : zema::RESULT_NO_INTERFACE;
    }
    *out = static_cast<zema::ModuleTracker*>(this);
    AddRef();
    return zema::RESULT_OK;
  }
  // Static storage: the count is kept for the interface's sake, the object is never destroyed.
  int32_t ZEMA_CALL AddRef() override { return Refs.fetch_add(1, std::memory_order_relaxed) + 1; }
  int32_t ZEMA_CALL Release() override { return Refs.fetch_sub(1, std::memory_order_relaxed) - 1; }

  zema::Result ZEMA_CALL RegisterModule(ZemaModuleHandle module) override {
    std::lock_guard<std::mutex> hold(Lock);
    Entry* entry = Find(module);
    if (entry == nullptr) entry = Find(nullptr);
    if (entry == nullptr || module == nullptr) return zema::RESULT_OUT_OF_MEMORY;
    entry->Module = module;
    ++entry->Registrations;
    return zema::RESULT_OK;
  }

  zema::Result ZEMA_CALL UnregisterModule(ZemaModuleHandle module) override {
    std::lock_guard<std::mutex> hold(Lock);
    Entry* entry = module != nullptr ? Find(module) : nullptr;
    if (entry == nullptr) return zema::RESULT_INVALID_ARG;
    if (--entry->Registrations == 0) entry->Module = nullptr;
    return zema::RESULT_OK;
  }

  int32_t Registrations(ZemaModuleHandle module) {
    std::lock_guard<std::mutex> hold(Lock);
    const Entry* entry = module != nullptr ? Find(module) : nullptr;
    return entry != nullptr ? entry->Registrations : 0;
  }

 private:
  struct Entry {
    ZemaModuleHandle Module = nullptr;  // null: free entry
    int32_t Registrations = 0;
  };
  static constexpr size_t kMaxModules = 64;

  // REQUIRES: Lock is held.
  Entry* Find(ZemaModuleHandle module) {
    for (Entry& entry : Entries) {
      if (entry.Module == module) return &entry;
    }
    return nullptr;
  }

  std::atomic<int32_t> Refs{0};
  std::mutex Lock;
  Entry Entries[kMaxModules]{};
};

ZEMA_STATIC_INIT BuiltinTracker gBuiltin;

// Called under this lock, so that once set_tracker_provider returns the old provider is not called.
ZEMA_STATIC_INIT std::mutex gProviderLock;
constinit ZemaTrackerProvider gProvider = nullptr;
constinit void* gProviderUser = nullptr;

}  // namespace

extern "C" {

void* zema_support_get_module_tracker(void) {
  std::lock_guard<std::mutex> hold(gProviderLock);
  if (gProvider != nullptr) return gProvider(gProviderUser);
  gBuiltin.AddRef();
  return static_cast<zema::ModuleTracker*>(&gBuiltin);
}

int32_t zema_support_builtin_registrations(ZemaModuleHandle module) { return gBuiltin.Registrations(module); }

void zema_support_set_tracker_provider(ZemaTrackerProvider provider, void* user) {
  std::lock_guard<std::mutex> hold(gProviderLock);
  gProvider = provider;
  gProviderUser = provider != nullptr ? user : nullptr;
}

}  // extern "C"

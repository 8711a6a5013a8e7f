// Owns one reference to an interface pointer of the plug-in's object family and gives it back with
// Release when it goes out of scope.
#pragma once

#include <utility>

namespace zema::host {

template <typename T>
class InterfaceRef {
 public:
  InterfaceRef() = default;
  // Takes over a reference the caller already holds (no AddRef).
  explicit InterfaceRef(T* p) : Ptr_(p) {}
  ~InterfaceRef() { Reset(); }
  InterfaceRef(const InterfaceRef&) = delete;
  InterfaceRef& operator=(const InterfaceRef&) = delete;
  InterfaceRef(InterfaceRef&& other) noexcept : Ptr_(std::exchange(other.Ptr_, nullptr)) {}
  InterfaceRef& operator=(InterfaceRef&& other) noexcept {
    if (this != &other) {
      Reset();
      Ptr_ = std::exchange(other.Ptr_, nullptr);
    }
    return *this;
  }

  void Reset() {
    if (T* p = std::exchange(Ptr_, nullptr)) p->Release();
  }
  // The out location for an operation that hands out a new reference.
  T** Out() {
    Reset();
    return &Ptr_;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }

  [[nodiscard]] T* Get() const { return Ptr_; }
  T* operator->() const { return Ptr_; }
  explicit operator bool() const { return Ptr_ != nullptr; }

 private:
  T* Ptr_ = nullptr;
};

}  // namespace zema::host

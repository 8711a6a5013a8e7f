// ComPtr: owns one reference to an object of the interface family (anything with AddRef and Release),
// in the plug-in and in the hosts alike. A raw pointer becomes a ComPtr in one of two spelled-out ways:
// Adopt takes over a reference the caller already owns, Share takes a reference of its own (AddRef).
// Out gives the out location for an operation that hands out a new reference; Detach hands the
// reference over to the caller. Code that holds a ComPtr never calls Release by hand.
#pragma once

#include <utility>

namespace zema {

template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  [[nodiscard]] static ComPtr Adopt(T* object) noexcept {
    ComPtr held;
    held.Ptr = object;
    return held;
  }
  [[nodiscard]] static ComPtr Share(T* object) noexcept {
    if (object != nullptr) object->AddRef();
    return Adopt(object);
  }
  ComPtr(const ComPtr& other) noexcept : ComPtr(Share(other.Ptr)) {}
  ComPtr(ComPtr&& other) noexcept : Ptr(std::exchange(other.Ptr, nullptr)) {}
  // Takes the new reference before the old one is given back, so reassigning the object already held
  // never lets its count touch 0.
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(Ptr, other.Ptr);
    return *this;
  }
  ~ComPtr() { Reset(); }

  // Gives the reference back. The pointer is cleared first, so a Release that re-enters sees it empty.
  void Reset() noexcept {
    if (T* old = std::exchange(Ptr, nullptr)) old->Release();
  }
  // Empties the holder and lends its slot to an operation that stores a new reference there.
  [[nodiscard]] T** Out() noexcept {
    Reset();
    return &Ptr;
  }
  [[nodiscard]] void** OutVoid() noexcept { return reinterpret_cast<void**>(Out()); }
  [[nodiscard]] T* Detach() noexcept { return std::exchange(Ptr, nullptr); }

  T* Get() const noexcept { return Ptr; }
  T* operator->() const noexcept { return Ptr; }
  explicit operator bool() const noexcept { return Ptr != nullptr; }

 private:
  T* Ptr = nullptr;
};

}  // namespace zema

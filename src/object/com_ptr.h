// ComPtr: owns one reference to an object of the interface family (anything with AddRef and Release).
// Building one from a raw pointer takes a reference; Attach adopts one without taking it; Detach hands
// the reference over to the caller. Flow code holds every host reference in one of these and never calls
// Release by hand.
#pragma once

#include <utility>

namespace zema {

template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  explicit ComPtr(T* object) noexcept : Ptr(object) {
    if (Ptr != nullptr) Ptr->AddRef();
  }
  ComPtr(const ComPtr& other) noexcept : ComPtr(other.Ptr) {}
  ComPtr(ComPtr&& other) noexcept : Ptr(std::exchange(other.Ptr, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(Ptr, other.Ptr);
    return *this;
  }
  ~ComPtr() { Reset(); }

  // Gives the reference back. The pointer is cleared first, so a Release that re-enters sees it empty.
  void Reset() noexcept {
    if (T* old = std::exchange(Ptr, nullptr)) old->Release();
  }
  // Adopts a reference the caller already owns (no AddRef).
  void Attach(T* object) noexcept {
    Reset();
    Ptr = object;
  }
  [[nodiscard]] T* Detach() noexcept { return std::exchange(Ptr, nullptr); }

  T* Get() const noexcept { return Ptr; }
  T* operator->() const noexcept { return Ptr; }
  explicit operator bool() const noexcept { return Ptr != nullptr; }

 private:
  T* Ptr = nullptr;
};

}  // namespace zema

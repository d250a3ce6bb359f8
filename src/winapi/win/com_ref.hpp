// ComRef<T>: one reference to a COM interface, released exactly once.
#pragma once

#include <objbase.h>

#include <utility>

namespace talvex::winapi::win {

// Holds one reference counted by the object (the one CoCreateInstance or QueryInterface handed
// out). Move-only; the destructor releases, so every way out of a COM sequence drops its objects.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(ComRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() { reset(); }

  T* get() const noexcept { return object_; }
  T* operator->() const noexcept { return object_; }
  // The out-parameter of a creating call, as the void** those calls take.
  void** put() noexcept {
    reset();
    return reinterpret_cast<void**>(&object_);
  }
  void reset() noexcept {
    if (object_ != nullptr) {
      // IUnknown::Release method (unknwn.h)
      object_->Release();
    }
    object_ = nullptr;
  }

 private:
  T* object_ = nullptr;
};

}  // namespace talvex::winapi::win

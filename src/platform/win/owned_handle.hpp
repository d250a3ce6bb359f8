// OwnedHandle: a kernel handle (process, token, snapshot, mutex) closed exactly once.
#pragma once

#include <windows.h>

#include <utility>

namespace talvex::platform::win {

// Owns one kernel handle. Both failure values of the system (null and INVALID_HANDLE_VALUE, which
// CreateToolhelp32Snapshot returns) count as "no handle". Move-only; the destructor closes.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) noexcept : handle_(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }

  bool valid() const noexcept { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const noexcept { return handle_; }
  HANDLE release() noexcept { return std::exchange(handle_, nullptr); }
  void reset() noexcept {
    if (valid()) {
      // CloseHandle function (handleapi.h)
      CloseHandle(handle_);
    }
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace talvex::platform::win

// RegistryKey: an open registry key closed exactly once.
#pragma once

#include <windows.h>

#include <utility>

namespace talvex::winapi::win {

// Owns one HKEY opened by RegOpenKeyExW. Move-only; the destructor closes.
class RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(RegistryKey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
  RegistryKey& operator=(RegistryKey&& other) noexcept {
    if (this != &other) {
      reset();
      key_ = std::exchange(other.key_, nullptr);
    }
    return *this;
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() { reset(); }

  HKEY get() const noexcept { return key_; }
  // The slot an opening call writes into; whatever was held is closed first.
  HKEY* put() noexcept {
    reset();
    return &key_;
  }
  void reset() noexcept {
    if (key_ != nullptr) {
      // RegCloseKey function (winreg.h)
      RegCloseKey(key_);
    }
    key_ = nullptr;
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace talvex::winapi::win

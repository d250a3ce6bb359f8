// The package's only door to Win32 of its own: hashing, the DLL loader, the service control manager
// and the process's facts. Everything else in nfapi calls these, so every raw call and its
// documentation page is listed in nfapi_api.cpp; files, the environment, resources, the runtime
// folder's access list and the held file come from the platform package.
//
// Paths are UTF-8 here and UTF-16 at the system. Failures carry the system's text and, in
// code(), kCodeNotFound when the file does not exist.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/result.hpp"

namespace talvex::nfapi::win {

using Bytes = std::vector<std::uint8_t>;
using Digest = std::array<std::uint8_t, 32>;

std::uint32_t currentProcessId();
std::uint32_t lastError();
void sleepFor(std::chrono::milliseconds duration);

contracts::Result<Digest> sha256(std::span<const std::uint8_t> bytes);

// A loaded DLL; destruction unloads it.
class Module {
 public:
  Module() = default;
  Module(Module&& other) noexcept;
  Module& operator=(Module&& other) noexcept;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module();

  // The export `name`, or the loader's error.
  contracts::Result<void*> procAddress(const char* name) const;

 private:
  friend contracts::Result<Module> loadLibrary(const std::string& path);
  explicit Module(void* module) noexcept : module_(module) {}
  void* module_ = nullptr;
};

contracts::Result<Module> loadLibrary(const std::string& path);

// The text in the system's ANSI code page, which the driver's narrow-text calls expect.
std::string toAnsi(std::string_view utf8);

// Service control for `service`; errors are ignored, as the callers only want the state.
void resetService(std::string_view service, std::chrono::milliseconds stopTimeout,
                  std::chrono::milliseconds pollInterval);
bool serviceRunning(std::string_view service);

}  // namespace talvex::nfapi::win

// The package's only door to Win32: resources, files, the runtime folder's access list, hashing,
// the DLL loader, the service control manager and the environment. Everything else in nfapi calls
// these, so every raw call and its documentation page is listed in nfapi_api.cpp.
//
// Paths are UTF-8 here and UTF-16 at the system. Failures carry the system's text and, in
// code(), kCodeNotFound when the file or resource does not exist.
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

// The RCDATA resource `name` of the running executable.
contracts::Result<Bytes> readResource(std::string_view name);

std::string environmentVariable(std::string_view name);
std::uint32_t currentProcessId();
std::uint32_t lastError();
void sleepFor(std::chrono::milliseconds duration);

// Creates `path` and its parents. The last folder gets a protected access list that grants
// Administrators and SYSTEM full control and nobody else anything, also when it already existed
// (which resets what its files inherit).
contracts::Status createPrivateDirectory(const std::string& path);
// Creates `path` and its parents with the default access list.
contracts::Status createDirectories(const std::string& path);

contracts::Result<Bytes> readFile(const std::string& path);
contracts::Status writeFile(const std::string& path, std::span<const std::uint8_t> bytes);
// Moves `from` over `to`, replacing it.
contracts::Status replaceFile(const std::string& from, const std::string& to);
void removeFile(const std::string& path);

contracts::Result<Digest> sha256(std::span<const std::uint8_t> bytes);

// A file held open for reading with only read sharing: while it lives nobody can write, rename or
// delete the file.
class LockedFile {
 public:
  LockedFile() = default;
  LockedFile(LockedFile&& other) noexcept;
  LockedFile& operator=(LockedFile&& other) noexcept;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  ~LockedFile();

  // The whole content, read through the held handle.
  contracts::Result<Bytes> readAll() const;

 private:
  friend contracts::Result<LockedFile> openLocked(const std::string& path);
  explicit LockedFile(void* handle) noexcept : handle_(handle) {}
  void* handle_ = nullptr;
};

contracts::Result<LockedFile> openLocked(const std::string& path);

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

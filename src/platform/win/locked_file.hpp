// LockedFile: a file held open for reading with read sharing only, so that what was checked is
// what a later reader (the DLL loader) gets.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "contracts/result.hpp"

namespace talvex::platform::win {

// While it lives nobody can write, rename or delete the file; others may still read it. Move-only;
// destruction closes the handle and lets writers in again.
class LockedFile {
 public:
  LockedFile() = default;
  LockedFile(LockedFile&& other) noexcept;
  LockedFile& operator=(LockedFile&& other) noexcept;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  ~LockedFile();

  // The whole content, read through the held handle from its start.
  contracts::Result<std::vector<std::uint8_t>> ReadAll() const;

 private:
  friend contracts::Result<LockedFile> OpenLocked(std::string_view path);
  explicit LockedFile(void* handle) noexcept : handle_(handle) {}
  void* handle_ = nullptr;
};

// Opens an existing file and holds it. Fails with "open <path>: <the system's text>", code
// kFileNotFound when it does not exist.
contracts::Result<LockedFile> OpenLocked(std::string_view path);

}  // namespace talvex::platform::win

// SystemFacts: what the self-check asks of the machine and of its own executable, behind one
// interface, so every line can be checked against invented facts. RunningSystem() is the real one:
// the Windows layer on Windows; elsewhere a machine that is no Windows at all (the version query
// fails, no manifest, every flag false).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "contracts/result.hpp"
#include "winapi/os_version_info.hpp"

namespace talvex::selfcheck {

class SystemFacts {
 public:
  virtual ~SystemFacts() = default;

  // The true version record (winapi::GetVersion).
  virtual contracts::Result<winapi::OsVersionInfoEx> Version() const = 0;
  // The kernel is 64-bit (winapi::KernelIs64), which is what the WOW64 line's note describes.
  virtual bool KernelIs64() const = 0;
  virtual bool Elevated() const = 0;
  // The program's own application manifest; no bytes when it has none.
  virtual std::vector<std::uint8_t> Manifest() const = 0;
  virtual bool ThemeActive() const = 0;
  virtual bool AppThemed() const = 0;
  // The running executable's full path; "" when the system cannot tell it.
  virtual std::string Executable() const = 0;

 protected:
  SystemFacts() = default;
  SystemFacts(const SystemFacts&) = default;
  SystemFacts& operator=(const SystemFacts&) = default;
};

// The machine the program runs on. Lives for the whole process.
const SystemFacts& RunningSystem();

}  // namespace talvex::selfcheck

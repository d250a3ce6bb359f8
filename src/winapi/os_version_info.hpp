// OsVersionInfoEx: the system's extended version record, and the names TALVEX gives the versions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace talvex::winapi {

// Laid out exactly as the system's RTL_OSVERSIONINFOEXW, so GetVersion can hand it to the system as
// it is; OSVersionInfoSize must hold sizeof(OsVersionInfoEx) (284) before such a query.
struct OsVersionInfoEx {
  std::uint32_t OSVersionInfoSize = 0;
  std::uint32_t MajorVersion = 0;
  std::uint32_t MinorVersion = 0;
  std::uint32_t BuildNumber = 0;
  std::uint32_t PlatformID = 0;
  std::array<char16_t, 128> CSDVersion{};  // the service-pack text, NUL-terminated
  std::uint16_t ServicePackMajor = 0;
  std::uint16_t ServicePackMinor = 0;
  std::uint16_t SuiteMask = 0;
  std::uint8_t ProductType = 0;
  std::uint8_t Reserved = 0;
};

static_assert(sizeof(OsVersionInfoEx) == 284);
static_assert(offsetof(OsVersionInfoEx, CSDVersion) == 20);
static_assert(offsetof(OsVersionInfoEx, ServicePackMajor) == 276);
static_assert(offsetof(OsVersionInfoEx, SuiteMask) == 280);
static_assert(offsetof(OsVersionInfoEx, ProductType) == 282);
static_assert(offsetof(OsVersionInfoEx, Reserved) == 283);

// "Windows 7", "Windows 8", "Windows 8.1", "Windows 10" (build below 22000), "Windows 11", or
// "未知 Windows 版本" for any other version before 10.
std::string OSName(const OsVersionInfoEx& version);
// Windows 7 (6.1) or later.
bool Supported(const OsVersionInfoEx& version);

}  // namespace talvex::winapi

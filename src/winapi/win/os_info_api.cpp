// System and program facts from the kernel, the process token, uxtheme and the image's resources.
#include "winapi/os_info.hpp"

#include <windows.h>
#include <uxtheme.h>
#include <winternl.h>

#include <cstddef>
#include <vector>

#include "platform/system_error.hpp"
#include "platform/win/owned_handle.hpp"
#include "platform/win/process_environment.hpp"

// RtlGetVersion function (wdm.h): exported by ntdll, declared only in the driver kit's headers.
extern "C" NTSYSAPI NTSTATUS NTAPI RtlGetVersion(PRTL_OSVERSIONINFOW versionInformation);

namespace talvex::winapi {

namespace {

// The portable record is handed to the kernel as it is.
static_assert(sizeof(OsVersionInfoEx) == sizeof(RTL_OSVERSIONINFOEXW));
static_assert(offsetof(OsVersionInfoEx, CSDVersion) == offsetof(RTL_OSVERSIONINFOEXW, szCSDVersion));
static_assert(offsetof(OsVersionInfoEx, ServicePackMajor) == offsetof(RTL_OSVERSIONINFOEXW, wServicePackMajor));
static_assert(offsetof(OsVersionInfoEx, SuiteMask) == offsetof(RTL_OSVERSIONINFOEXW, wSuiteMask));
static_assert(offsetof(OsVersionInfoEx, ProductType) == offsetof(RTL_OSVERSIONINFOEXW, wProductType));

}  // namespace

contracts::Result<OsVersionInfoEx> GetVersion() {
  OsVersionInfoEx version;
  version.OSVersionInfoSize = sizeof version;
  // RtlGetVersion function (wdm.h): unlike GetVersionExW, not capped by the manifest or shims.
  const NTSTATUS status = RtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&version));
  if (status != 0) {
    // RtlNtStatusToDosError function (winternl.h)
    return contracts::Error(platform::SystemErrorText(RtlNtStatusToDosError(status)));
  }
  return version;
}

bool IsElevated() {
  HANDLE raw = nullptr;
  // OpenProcessToken function (processthreadsapi.h)
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  const platform::win::OwnedHandle token(raw);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  // GetTokenInformation function (securitybaseapi.h): TokenElevation (20), four bytes.
  if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size)) return false;
  return elevation.TokenIsElevated != 0;
}

bool KernelIs64() {
  // Only the 32-bit build needs to ask: a 64-bit program runs on nothing but a 64-bit kernel, where
  // IsWow64Process would answer "not WOW64" and so wrongly suggest a 32-bit kernel.
  if constexpr (sizeof(void*) == 8) {
    return true;
  } else {
    return ProcessIsWow64();
  }
}

bool ProcessIsWow64() { return platform::win::ProcessIsWow64(); }

bool ThemeActive() {
  // IsThemeActive function (uxtheme.h)
  return IsThemeActive() != FALSE;
}

bool AppThemed() {
  // IsAppThemed function (uxtheme.h)
  return IsAppThemed() != FALSE;
}

std::vector<std::uint8_t> ReadEmbeddedManifest() {
  // FindResourceW function (winbase.h): resource 1 of RT_MANIFEST (24) in the program's own image.
  const HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  if (resource == nullptr) return {};
  // SizeofResource function (libloaderapi.h)
  const DWORD size = SizeofResource(nullptr, resource);
  // LoadResource function (libloaderapi.h): image resources need no freeing.
  const HGLOBAL loaded = LoadResource(nullptr, resource);
  if (loaded == nullptr || size == 0) return {};
  // LockResource function (libloaderapi.h)
  const auto* bytes = static_cast<const std::uint8_t*>(LockResource(loaded));
  if (bytes == nullptr) return {};
  return std::vector<std::uint8_t>(bytes, bytes + size);
}

std::string SelfExecutable() { return platform::win::ExecutablePath(); }

}  // namespace talvex::winapi

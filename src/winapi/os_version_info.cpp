// Names of the Windows versions, from the numbers the system reports.
#include "winapi/os_version_info.hpp"

namespace talvex::winapi {

namespace {

// Windows 11 still reports major version 10; its first release is build 22000.
constexpr std::uint32_t kFirstWindows11Build = 22000;

}  // namespace

std::string OSName(const OsVersionInfoEx& version) {
  if (version.MajorVersion >= 10) {
    return version.BuildNumber < kFirstWindows11Build ? "Windows 10" : "Windows 11";
  }
  if (version.MajorVersion == 6) {
    switch (version.MinorVersion) {
      case 1: return "Windows 7";
      case 2: return "Windows 8";
      case 3: return "Windows 8.1";
      default: break;
    }
  }
  return "未知 Windows 版本";
}

bool Supported(const OsVersionInfoEx& version) {
  return (version.MajorVersion == 6 && version.MinorVersion >= 1) || version.MajorVersion >= 10;
}

}  // namespace talvex::winapi

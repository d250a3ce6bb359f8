// Which build of the packet-filter driver fits a Windows version and kernel width.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "contracts/result.hpp"

namespace talvex::nfapi {

// The service the driver runs as, and the file name every chosen build is installed under.
inline constexpr std::string_view kServiceName = "netfilter2";
inline constexpr std::string_view kDriverFileName = "netfilter2.sys";
// The API DLL's name among the embedded files and in the runtime folder.
inline constexpr std::string_view kApiDllName = "nfapi_x86.dll";

inline constexpr std::string_view kLabelWin7 = "Windows 7 (WFP7)";
inline constexpr std::string_view kLabelWin10 = "Windows 8+ (WFP10)";
inline constexpr std::string_view kLabelTdi = "TDI 兜底";
inline constexpr std::string_view kLabelForced = "环境变量强制";

// An embedded driver build and the label its installation is reported with.
struct DriverChoice {
  std::string fileName;
  std::string label;
};

// The build for NT `major`.`minor`: the WFP7 build on 6.1, the WFP10 build on 6.2 and later. The
// build follows the kernel's width, not the program's. Fails with the unsupported-version text
// below 6.1.
contracts::Result<DriverChoice> SelectDriver(std::uint32_t major, std::uint32_t minor, bool kernelIs64);

// The TDI build tried on NT 6.1 when the WFP7 build does not register.
std::string FallbackDriver(bool kernelIs64);

}  // namespace talvex::nfapi

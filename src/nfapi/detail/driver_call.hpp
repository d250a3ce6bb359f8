// What one call into the driver's API DLL reported: its status and the Win32 error read right after.
#pragma once

#include <cstdint>

namespace talvex::nfapi::detail {

inline constexpr std::int32_t kStatusSuccess = 0;
inline constexpr std::int32_t kStatusRebootRequired = -5;

struct DriverCall {
  std::int32_t status = kStatusSuccess;
  std::uint32_t win32 = 0;

  bool ok() const noexcept { return status == kStatusSuccess; }
};

}  // namespace talvex::nfapi::detail

// The text a failed driver registration is reported with: advice for the usual causes, else the
// status and the system's error text.
#pragma once

#include <string_view>

#include "contracts/error.hpp"
#include "nfapi/detail/driver_call.hpp"

namespace talvex::nfapi::detail {

inline constexpr std::uint32_t kErrorAccessDenied = 5;           // ERROR_ACCESS_DENIED
inline constexpr std::uint32_t kErrorBadNetPath = 53;            // ERROR_BAD_NETPATH
inline constexpr std::uint32_t kErrorInvalidImageHash = 577;     // ERROR_INVALID_IMAGE_HASH
inline constexpr std::uint32_t kErrorServiceAlreadyRunning = 1056;
inline constexpr std::uint32_t kErrorServiceDisabled = 1058;
inline constexpr std::uint32_t kErrorServiceMarkedForDelete = 1072;

// `win32Text` is the system's message for `call.win32`, used only by the catch-all text.
contracts::Error describeRegisterError(DriverCall call, std::string_view win32Text);

}  // namespace talvex::nfapi::detail

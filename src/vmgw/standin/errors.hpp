// The diversion core's error codes (3190-3199): what a driverless diverter refuses.
#pragma once

#include <cstdint>

namespace talvex::vmgw::standin {

// A filter text outside the subset the core reads; the error's detail is the offset it names.
inline constexpr int kCodeFilterSyntax = 3191;

// The system error codes a driverless diverter leaves in `*systemError`, as Windows numbers them.
inline constexpr std::uint32_t kErrorInvalidHandle = 6;         // ERROR_INVALID_HANDLE
inline constexpr std::uint32_t kErrorInvalidParameter = 87;     // ERROR_INVALID_PARAMETER
inline constexpr std::uint32_t kErrorOperationAborted = 995;    // ERROR_OPERATION_ABORTED

}  // namespace talvex::vmgw::standin

// The platform's last-resort handler for hard faults.
#pragma once

namespace talvex::crash::detail {

// Windows: SetUnhandledExceptionFilter (win/fault_filter_win.cpp). Elsewhere nothing
// (posix/fault_filter_posix.cpp).
void installFaultFilter();

}  // namespace talvex::crash::detail

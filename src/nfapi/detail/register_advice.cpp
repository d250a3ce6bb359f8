// Registration advice, first matching cause wins.
#include "nfapi/detail/register_advice.hpp"

#include "contracts/format.hpp"
#include "nfapi/errors.hpp"

namespace talvex::nfapi::detail {

contracts::Error describeRegisterError(DriverCall call, std::string_view win32Text) {
  // The status is checked before any Win32 code, so a reboot request wins even when an error code
  // is also set.
  if (call.status == kStatusRebootRequired) {
    return contracts::Error(std::string(kRebootRequired), kCodeRebootRequired);
  }
  // Only access denied carries kCodeNotElevated; the other texts carry no code, and only the
  // catch-all shows the system's text.
  switch (call.win32) {
    case kErrorInvalidImageHash:
      return contracts::Error(std::string(kImageHashRejected));
    case kErrorAccessDenied:
      return contracts::Error(contracts::Format(kRegisterAccessDeniedFormat, call.status), kCodeNotElevated);
    case kErrorServiceMarkedForDelete:
      return contracts::Error(contracts::Format(kPendingDeletionFormat, call.status));
    default:
      return contracts::Error(contracts::Format(kRegisterFailedFormat, call.status, win32Text));
  }
}

}  // namespace talvex::nfapi::detail

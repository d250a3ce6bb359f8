// The TDI fall-back of the driver registration.
#include "nfapi/detail/register_with_fallback.hpp"

#include "nfapi/driver_paths.hpp"
#include "nfapi/select_driver.hpp"

namespace talvex::nfapi::detail {

contracts::Status registerWithFallback(Driver& driver, const Host& host, const InstallDriver& install) {
  contracts::Status first = driver.Register();
  // A successful first registration is returned as it is.
  if (first) {
    return first;
  }
  const contracts::Result<OsVersion> version = host.osVersion();
  // A failed version query also keeps the first error.
  if (!version || version->major != 6 || version->minor != 1) {
    return first;
  }
  // An install failure is dropped in favour of the first registration's error.
  if (!install(FallbackDriver(KernelIs64(host)), kLabelTdi)) {
    return first;
  }
  return driver.Register();
}

}  // namespace talvex::nfapi::detail

// Outside Windows there is no packet-filter driver; the relay is tested against a Driver of its own.
#include "nfapi/ensure_driver.hpp"

#include <string>

#include "nfapi/errors.hpp"

namespace talvex::nfapi {

contracts::Result<std::unique_ptr<Driver>> EnsureDriver(const HandlerTable*, const Host&, const AssetSource&) {
  return contracts::Error(std::string(kWindowsOnly));
}

}  // namespace talvex::nfapi

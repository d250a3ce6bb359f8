// The build's driver files and the guard that keeps a build without them off the host's driver.
#include "nfapi/driver_files.hpp"

#include <string>

#include "nfapi/errors.hpp"
#include "nfapi_vendor_files.hpp"

namespace talvex::nfapi {

bool HasVendorDriverFiles() { return generated::kVendorDriverFiles; }

contracts::Status MayChangeHostDriver(const Host& host, bool vendorFiles) {
  if (vendorFiles || !host.environment(kStandinDriverVariable).empty()) {
    return {};
  }
  return contracts::Error(std::string(kNoVendorDriverFiles), kCodeNoVendorDriverFiles);
}

}  // namespace talvex::nfapi

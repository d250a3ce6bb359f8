// The self-check's seams outside Windows: no version to query and no driver to load, so the check
// stops at the driver's load with its reason.
#include "drvcheck/detail/system.hpp"

#include <unistd.h>

#include <string>

#include "drvcheck/errors.hpp"
#include "nfapi/driver_paths.hpp"
#include "nfapi/driver_service.hpp"
#include "nfapi/ensure_driver.hpp"

namespace talvex::drvcheck::detail {

namespace {

contracts::Result<nfapi::OsVersion> osVersion() { return contracts::Error(std::string(kNoVersionHere)); }

bool isElevated() { return ::geteuid() == 0; }

bool isWow64() { return false; }

}  // namespace

System systemChecks() {
  const nfapi::Host host = nfapi::SystemHost(&isElevated, &isWow64, &osVersion);
  System system;
  system.facts.osVersion = &osVersion;
  system.facts.kernelIs64 = [] { return sizeof(void*) == 8; };
  system.facts.isElevated = &isElevated;
  system.facts.serviceRunning = &nfapi::ServiceRunning;
  system.facts.driverServicePath = [host] { return nfapi::DriverServicePath(host); };
  system.facts.now = &contracts::Now;
  system.load = [host](const nfapi::HandlerTable* table) {
    return nfapi::EnsureDriver(table, host, nfapi::EmbeddedAssets());
  };
  return system;
}

}  // namespace talvex::drvcheck::detail

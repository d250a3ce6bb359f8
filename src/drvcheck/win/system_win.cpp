// The self-check's seams on Windows: the Windows layer's facts and the driver as the program
// deploys it.
#include "drvcheck/detail/system.hpp"

#include "nfapi/assets.hpp"
#include "nfapi/driver_paths.hpp"
#include "nfapi/driver_service.hpp"
#include "nfapi/ensure_driver.hpp"
#include "winapi/os_info.hpp"

namespace talvex::drvcheck::detail {

namespace {

contracts::Result<nfapi::OsVersion> osVersion() {
  contracts::Result<winapi::OsVersionInfoEx> version = winapi::GetVersion();
  if (!version) {
    return version.error();
  }
  return nfapi::OsVersion{version->MajorVersion, version->MinorVersion};
}

}  // namespace

System systemChecks() {
  // The host's WOW64 flag picks Sysnative over System32 for the driver file: it must be the
  // process's own WOW64 state, which the 64-bit build never has, not the kernel's width.
  const nfapi::Host host = nfapi::SystemHost(&winapi::IsElevated, &winapi::ProcessIsWow64, &osVersion);
  System system;
  system.facts.osVersion = &osVersion;
  system.facts.kernelIs64 = &winapi::KernelIs64;
  system.facts.isElevated = &winapi::IsElevated;
  system.facts.serviceRunning = &nfapi::ServiceRunning;
  system.facts.driverServicePath = [host] { return nfapi::DriverServicePath(host); };
  system.facts.now = &contracts::Now;
  system.load = [host](const nfapi::HandlerTable* table) {
    return nfapi::EnsureDriver(table, host, nfapi::EmbeddedAssets());
  };
  return system;
}

}  // namespace talvex::drvcheck::detail

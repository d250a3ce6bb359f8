// Driver build selection by Windows version.
#include "nfapi/select_driver.hpp"

#include "contracts/format.hpp"
#include "nfapi/errors.hpp"

namespace talvex::nfapi {

namespace {

std::string_view architecture(bool kernelIs64) { return kernelIs64 ? "x64" : "x86"; }

}  // namespace

contracts::Result<DriverChoice> SelectDriver(std::uint32_t major, std::uint32_t minor, bool kernelIs64) {
  if (major == 6 && minor == 1) {
    return DriverChoice{contracts::Format("pexlan_win7_%s.sys", architecture(kernelIs64)), std::string(kLabelWin7)};
  }
  // Below 6.1 only Vista (6.0) and older remain; their WFP lacks what the driver needs.
  if (major < 6 || (minor < 2 && major < 10)) {
    return contracts::Error(contracts::Format(kUnsupportedSystemFormat, major, minor), kCodeUnsupportedSystem);
  }
  return DriverChoice{contracts::Format("pexlan_win10_%s.sys", architecture(kernelIs64)), std::string(kLabelWin10)};
}

std::string FallbackDriver(bool kernelIs64) {
  return contracts::Format("pexlan_tdi_%s.sys", architecture(kernelIs64));
}

}  // namespace talvex::nfapi

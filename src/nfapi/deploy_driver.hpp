// Installing the driver build that fits the system as netfilter2.sys in the drivers folder.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "contracts/result.hpp"
#include "nfapi/assets.hpp"
#include "nfapi/host.hpp"

namespace talvex::nfapi {

// Installs the build that TALVEX_FORCE_DRIVER names, else the one SelectDriver picks for the
// system's version and `kernelIs64`. Returns the drivers folder written to. An identical file
// already in place is left alone, and the service is not touched; a different one is replaced only
// after the service has been reset. A build without the vendor's files fails first, touching
// nothing, unless MayChangeHostDriver allows it (driver_files.hpp).
contracts::Result<std::string> DeployDriver(const Host& host, const AssetSource& assets, bool kernelIs64);

// Installs `driver` as netfilter2.sys in the drivers folder (through Sysnative under WOW64);
// `label` names the build in failure texts. Returns the folder. Guarded like DeployDriver.
contracts::Result<std::string> DeployDriverFile(const Host& host, std::span<const std::uint8_t> driver,
                                                std::string_view label);

}  // namespace talvex::nfapi

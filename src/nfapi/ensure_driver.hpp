// The whole way from nothing to a driver that reports connects: load, deploy, register, attach.
#pragma once

#include <memory>

#include "contracts/result.hpp"
#include "nfapi/assets.hpp"
#include "nfapi/driver.hpp"
#include "nfapi/host.hpp"

namespace talvex::nfapi {

// Load, DeployDriver, registration (with the TDI fall-back on Windows 7), then Init with `table`,
// which must outlive the returned Driver. Each step's error is returned as it is. A failed Init is
// not followed by Free: the vendor's 32-bit DLL crashes inside nf_free, and a driver that refused
// the table holds nothing to free. Outside Windows it fails with "NetFilter 驱动仅在 Windows 上可用".
contracts::Result<std::unique_ptr<Driver>> EnsureDriver(const HandlerTable* table, const Host& host,
                                                        const AssetSource& assets);

}  // namespace talvex::nfapi

// From nothing to an attached driver, one step after the other.
#include "nfapi/ensure_driver.hpp"

#include "nfapi/deploy_driver.hpp"
#include "nfapi/detail/register_with_fallback.hpp"
#include "nfapi/driver_files.hpp"
#include "nfapi/driver_paths.hpp"
#include "nfapi/load.hpp"

namespace talvex::nfapi {

contracts::Result<std::unique_ptr<Driver>> EnsureDriver(const HandlerTable* table, const Host& host,
                                                        const AssetSource& assets) {
  // Ahead of Load too, so that the user reads why nothing is proxied rather than a step that a
  // build like this could not get past anyway (administrator rights, say).
  if (contracts::Status allowed = MayChangeHostDriver(host); !allowed) {
    return allowed.error();
  }
  contracts::Result<std::unique_ptr<API>> api = Load(host, assets);
  if (!api) {
    return api.error();
  }
  if (contracts::Result<std::string> deployed = DeployDriver(host, assets, KernelIs64(host)); !deployed) {
    return deployed.error();
  }
  const detail::InstallDriver install = [&](std::string_view fileName, std::string_view label) -> contracts::Status {
    const contracts::Result<AssetBytes> driver = ReadAsset(assets, fileName);
    if (!driver) {
      return driver.error();
    }
    contracts::Result<std::string> deployed = DeployDriverFile(host, *driver, label);
    if (!deployed) {
      return deployed.error();
    }
    return {};
  };
  if (contracts::Status registered = detail::registerWithFallback(**api, host, install); !registered) {
    return registered.error();
  }
  // No nf_free after a refused Init: the vendor's 32-bit DLL crashes inside it (0xC0000005), and a
  // table the driver refused leaves nothing attached to undo.
  if (contracts::Status attached = (*api)->Init(table); !attached) {
    return attached.error();
  }
  return std::unique_ptr<Driver>(std::move(*api));
}

}  // namespace talvex::nfapi

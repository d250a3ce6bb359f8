// Outside Windows nothing is embedded: the driver files travel only in the Windows executable.
#include "nfapi/assets.hpp"

#include <string>

#include "nfapi/errors.hpp"

namespace talvex::nfapi {

AssetSource EmbeddedAssets() {
  return [](std::string_view) -> contracts::Result<AssetBytes> {
    return contracts::Error(std::string(kWindowsOnly), kCodeNotFound);
  };
}

}  // namespace talvex::nfapi

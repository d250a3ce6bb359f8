// Reading an embedded file with the failure text every caller shares.
#include "nfapi/assets.hpp"

#include <string>

#include "contracts/format.hpp"
#include "nfapi/errors.hpp"

namespace talvex::nfapi {

contracts::Result<AssetBytes> ReadAsset(const AssetSource& source, std::string_view name) {
  contracts::Result<AssetBytes> bytes = source(name);
  if (!bytes) {
    return contracts::Errorf(kAssetMissingFormat, "embed/" + std::string(name), bytes.error());
  }
  return bytes;
}

}  // namespace talvex::nfapi

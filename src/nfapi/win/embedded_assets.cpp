// The driver files as resources of the running executable (RCDATA, named by file name).
#include "nfapi/assets.hpp"

#include "nfapi/win/nfapi_api.hpp"

namespace talvex::nfapi {

AssetSource EmbeddedAssets() {
  return [](std::string_view name) { return win::readResource(name); };
}

}  // namespace talvex::nfapi

// The build's addresses, handed in as compile definitions (src/updater/CMakeLists.txt).
#include "updater/detail/build_settings.hpp"

#include <string>

#include "appversion/version.hpp"

namespace talvex::updater::detail {

std::string builtInFeedURL() { return TALVEX_UPDATE_FEED_URL; }

Info defaultInfo() {
  Info info;
  info.Latest = std::string(appversion::kVersion);
  info.SiteURL = std::string("http://") + TALVEX_SITE_HOST + "/";
  info.PayURL = std::string("http://") + TALVEX_SHOP_HOST + "/pay.html";
  info.DownloadURL = info.SiteURL;
  return info;
}

}  // namespace talvex::updater::detail

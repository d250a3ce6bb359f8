// The program's display version.
#include "appversion/version.hpp"

namespace talvex::appversion {

std::string_view DisplayVersion() {
  return kVersion.substr(0, kVersion.find('-'));
}

}  // namespace talvex::appversion

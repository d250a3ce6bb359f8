// The home folder from HOME.
#include "platform/home_folder.hpp"

#include "platform/environment.hpp"

namespace talvex::platform {

std::string HomeFolder() { return EnvironmentVariable("HOME"); }

}  // namespace talvex::platform

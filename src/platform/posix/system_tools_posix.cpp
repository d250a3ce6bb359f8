// POSIX systems have no Windows folder and none of its tools.
#include "platform/system_tools.hpp"

namespace talvex::platform {

std::string SystemToolFolder() { return {}; }

}  // namespace talvex::platform

// Environment variables from the C library.
#include "platform/environment.hpp"

#include <cstdlib>

namespace talvex::platform {

std::string EnvironmentVariable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace talvex::platform

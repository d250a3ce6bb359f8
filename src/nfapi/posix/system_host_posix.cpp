// The host outside Windows: the process's environment and real waits; no service to reset.
#include "nfapi/host.hpp"

#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <utility>

namespace talvex::nfapi {

Host SystemHost(std::function<bool()> isElevated, std::function<bool()> isWow64,
                std::function<contracts::Result<OsVersion>()> osVersion) {
  Host host;
  host.isElevated = std::move(isElevated);
  host.isWow64 = std::move(isWow64);
  host.osVersion = std::move(osVersion);
  // getenv takes a null-terminated name, hence the std::string copy. Its null result for an unset
  // variable becomes "", so unset and set-to-empty look the same, as Host::environment requires.
  host.environment = [](std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return std::string(value != nullptr ? value : "");
  };
  host.sleep = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
  // Matches ResetService outside Windows: there is no service to stop or delete.
  host.resetService = [] {};
  // getpid's pid_t is cast to the unsigned 32-bit width Host uses.
  host.processId = [] { return static_cast<std::uint32_t>(getpid()); };
  return host;
}

}  // namespace talvex::nfapi

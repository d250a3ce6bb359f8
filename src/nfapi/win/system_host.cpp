// The host as it is: the process's environment, real waits and the real service.
#include "nfapi/host.hpp"

#include <utility>

#include "nfapi/driver_service.hpp"
#include "nfapi/win/nfapi_api.hpp"
#include "platform/environment.hpp"

namespace talvex::nfapi {

Host SystemHost(std::function<bool()> isElevated, std::function<bool()> isWow64,
                std::function<contracts::Result<OsVersion>()> osVersion) {
  Host host;
  host.isElevated = std::move(isElevated);
  host.isWow64 = std::move(isWow64);
  host.osVersion = std::move(osVersion);
  host.environment = [](std::string_view name) { return platform::EnvironmentVariable(name); };
  host.sleep = [](std::chrono::milliseconds duration) { win::sleepFor(duration); };
  host.resetService = [] { ResetService(); };
  host.processId = [] { return win::currentProcessId(); };
  return host;
}

}  // namespace talvex::nfapi

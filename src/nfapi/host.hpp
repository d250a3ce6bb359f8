// What the driver binding asks of the host: facts about the system, its environment, a clock to
// wait on and the service reset. Passed in, so tests can run the deployment in a folder of their
// own, script the system's answers and count the waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "contracts/result.hpp"

namespace talvex::nfapi {

struct OsVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
};

struct Host {
  // Facts that the Windows layer provides: administrator rights, a 32-bit program on a 64-bit
  // kernel, the kernel's version.
  std::function<bool()> isElevated;
  std::function<bool()> isWow64;
  std::function<contracts::Result<OsVersion>()> osVersion;
  // An environment variable's value; empty when it is not set.
  std::function<std::string(std::string_view name)> environment;
  std::function<void(std::chrono::milliseconds)> sleep;
  // Stops and deletes the service "netfilter2"; never fails (see driver_service.hpp).
  std::function<void()> resetService;
  std::function<std::uint32_t()> processId;
};

// The host's own environment, sleep, service reset and process ID, with the three facts given by
// the caller.
Host SystemHost(std::function<bool()> isElevated, std::function<bool()> isWow64,
                std::function<contracts::Result<OsVersion>()> osVersion);

}  // namespace talvex::nfapi

// The registration sequence: up to three calls, resetting the service between them when Windows
// reports it disabled or its path unreachable, both of which a stale service entry causes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "contracts/result.hpp"
#include "nfapi/detail/driver_call.hpp"

namespace talvex::nfapi::detail {

inline constexpr int kRegisterAttempts = 3;
inline constexpr std::chrono::milliseconds kRegisterRetryWait{500};

struct RegisterSteps {
  std::function<DriverCall()> call;                         // one nf_registerDriverEx
  std::function<void()> resetService;                       // stop and delete the stale service
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<std::string(std::uint32_t)> systemText;     // the system's text for a Win32 error
};

// Success when a call succeeds or reports the service already running; otherwise the advice text
// of the last call's failure.
contracts::Status registerWithRetries(const RegisterSteps& steps);

}  // namespace talvex::nfapi::detail

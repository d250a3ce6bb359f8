// The registration retry loop.
#include "nfapi/detail/register_retries.hpp"

#include "nfapi/detail/register_advice.hpp"

namespace talvex::nfapi::detail {

namespace {

// Only these two errors lead to a service reset and another call; any other failure is reported at
// once.
bool retryable(std::uint32_t win32) { return win32 == kErrorServiceDisabled || win32 == kErrorBadNetPath; }

}  // namespace

contracts::Status registerWithRetries(const RegisterSteps& steps) {
  for (int attempt = 1;; ++attempt) {
    const DriverCall call = steps.call();
    // A service that is already running counts as registered.
    if (call.ok() || call.win32 == kErrorServiceAlreadyRunning) {
      return {};
    }
    // The third attempt reports even a retryable error: at most three calls, two resets and two
    // 500 ms waits.
    if (!retryable(call.win32) || attempt == kRegisterAttempts) {
      return describeRegisterError(call, steps.systemText(call.win32));
    }
    steps.resetService();
    steps.sleep(kRegisterRetryWait);
  }
}

}  // namespace talvex::nfapi::detail

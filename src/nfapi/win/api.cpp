// The API DLL's calls with their status and Win32 error turned into TALVEX errors.
#include "nfapi/api.hpp"

#include <string_view>
#include <utility>

#include "contracts/format.hpp"
#include "nfapi/detail/register_retries.hpp"
#include "nfapi/driver_files.hpp"
#include "nfapi/driver_paths.hpp"
#include "nfapi/errors.hpp"
#include "nfapi/rules.hpp"
#include "nfapi/select_driver.hpp"
#include "nfapi/win/api_exports.hpp"
#include "platform/system_error.hpp"

namespace talvex::nfapi {

namespace {

// Converted once, on first use, and kept for the program's life, so the `c_str()` pointers handed
// to the DLL stay valid.
const std::string& serviceName() {
  static const std::string name = win::toAnsi(kServiceName);
  return name;
}

template <class Call>
detail::DriverCall callDriver(Call&& call) {
  // Nothing may run between the call and `lastError`, or the call's Win32 error could be lost.
  const std::int32_t status = call();
  // Read before anything else can overwrite it.
  const std::uint32_t win32 = win::lastError();
  return {status, win32};
}

// A failed call as its message `format` has it: the driver's status, then the system's text.
contracts::Error callFailure(std::string_view format, const detail::DriverCall& call) {
  // `format` takes the driver's signed status first, then the system's text for the Win32 code.
  return contracts::Error(contracts::Format(format, call.status, platform::SystemErrorText(call.win32)));
}

}  // namespace

API::API(Host host, std::string dllPath, std::unique_ptr<win::Exports> exports)
    : host_(std::move(host)), dllPath_(std::move(dllPath)), exports_(std::move(exports)) {}

API::~API() = default;

contracts::Status API::Register() {
  // Its retries reset the service.
  if (contracts::Status allowed = MayChangeHostDriver(host_); !allowed) {
    return allowed;
  }
  const contracts::Result<std::string> drivers = RegisterDriversDir(host_);
  if (!drivers) {
    return drivers.error();
  }
  const std::string path = win::toAnsi(*drivers);
  detail::RegisterSteps steps;
  // Captures `path` by reference; this is valid because registerWithRetries finishes before
  // Register returns.
  steps.call = [&] {
    return callDriver([&] { return exports_->registerProc(serviceName().c_str(), path.c_str()); });
  };
  steps.resetService = host_.resetService;
  steps.sleep = host_.sleep;
  steps.systemText = [](std::uint32_t code) { return platform::SystemErrorText(code); };
  return detail::registerWithRetries(steps);
}

contracts::Status API::Init(const HandlerTable* table) {
  // A null table is rejected before the DLL ever sees it.
  if (table == nullptr) {
    return contracts::Error(std::string(kNoHandlerTable));
  }
  const detail::DriverCall call = callDriver([&] { return exports_->initProc(serviceName().c_str(), table); });
  if (!call.ok()) {
    return callFailure(kInitFailedFormat, call);
  }
  return {};
}

contracts::Status API::SetRules(std::span<const std::uint8_t> block) {
  // A block that is not a whole number of records fails here and never reaches the DLL.
  const contracts::Result<std::size_t> count = CountRules(block);
  if (!count) {
    return count.error();
  }
  // The records are packed and 603 bytes long, so the block's bytes are the array the DLL reads.
  const auto* first = block.empty() ? nullptr : reinterpret_cast<const RuleRecord*>(block.data());
  const detail::DriverCall call =
      callDriver([&] { return exports_->rulesProc(first, static_cast<std::int32_t>(*count)); });
  if (!call.ok()) {
    return callFailure(kSetRulesFailedFormat, call);
  }
  return {};
}

// Deleting is setting an empty rule set.
contracts::Status API::DeleteRules() { return SetRules({}); }

contracts::Status API::Free() {
  // nf_free returns nothing, so Free always reports success.
  exports_->freeProc();
  return {};
}

contracts::Status API::Unregister() {
  if (contracts::Status allowed = MayChangeHostDriver(host_); !allowed) {
    return allowed;
  }
  const detail::DriverCall call = callDriver([&] { return exports_->unregProc(serviceName().c_str()); });
  if (!call.ok()) {
    return callFailure(kUnregisterFailedFormat, call);
  }
  // The service is reset only after a successful unregister; a failure leaves it as it was.
  host_.resetService();
  return {};
}

std::string API::DLLPath() const { return dllPath_; }

}  // namespace talvex::nfapi

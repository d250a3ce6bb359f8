// The program step and the registry step.
#include "repair/detail/steps.hpp"

#include <exception>

#include "contracts/format.hpp"
#include "contracts/text.hpp"
#include "platform/errors.hpp"
#include "repair/errors.hpp"
#include "winapi/errors.hpp"

namespace talvex::repair::detail {
namespace {

constexpr std::string_view kIpv6Key = "SYSTEM\\CurrentControlSet\\Services\\Tcpip6\\Parameters";
constexpr std::string_view kIpv6Value = "DisabledComponents";
// Every IPv6 component off but the loopback interface.
constexpr std::uint32_t kIpv6AllOff = 0xFF;

platform::ChildProcessResult runThroughHost(const Host& host, const std::string& program,
                                            const std::vector<std::string>& arguments) {
  platform::ChildProcessResult result;
  if (!host.runner) {
    result.status = contracts::Error(std::string(kNoRunner));
    return result;
  }
  // The settings page calls this on its window thread: nothing may escape it.
  try {
    return host.runner->Run(program, arguments, host.toolLimit);
  } catch (const std::exception& e) {
    result.status = contracts::Error(e.what());
  }
  return result;
}

// The runner's own wording for a timeout names milliseconds; the step says how long it waited.
contracts::Error underlyingError(const contracts::Error& runError, std::chrono::milliseconds limit) {
  if (!runError.has(platform::kToolTimedOut)) return runError;
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(limit).count();
  return contracts::Error(contracts::Format(kToolHungFormat, static_cast<std::int64_t>(seconds)), runError);
}

}  // namespace

std::string_view fileName(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::pair<std::string, std::optional<contracts::Error>> runCommand(const Host& host, const std::string& program,
                                                                   const std::vector<std::string>& arguments) {
  platform::ChildProcessResult run = runThroughHost(host, program, arguments);
  std::string output(contracts::TrimSpace(run.output));
  if (run.status.ok()) return {std::move(output), std::nullopt};
  const contracts::Error cause = underlyingError(run.status.error(), host.toolLimit);
  return {std::move(output), contracts::Errorf(kRunFailedFormat, fileName(program), cause)};
}

std::string disableIPv6(const Host& host) {
  const contracts::Status written = host.setMachineDword
                                        ? host.setMachineDword(kIpv6Key, kIpv6Value, kIpv6AllOff)
                                        : contracts::Status(contracts::Error(std::string(kNoRegistry),
                                                                             winapi::kRegistryOpenFailedCode));
  if (written.ok()) return std::string(kIpv6Disabled);
  const contracts::Error& error = written.error();
  // Only a key that would not open speaks of rights; anything else is a failed write.
  const std::string_view prefix = error.has(winapi::kRegistryOpenFailedCode) ? kIpv6OpenFailedPrefix
                                                                             : kIpv6WriteFailedPrefix;
  return std::string(prefix) + error.message();
}

}  // namespace talvex::repair::detail

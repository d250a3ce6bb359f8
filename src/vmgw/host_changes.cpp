/*
 * Runs host tools through the HostSetup seam to write two inbound firewall rules and to read and
 * switch on IPv4 forwarding for one interface index. Every tool call goes through runTool, so a
 * seam with no run callback fails the same way a failing tool does. Forwarding is read by
 * PowerShell with the seam's readForwarding as fallback, and set by PowerShell with netsh as
 * fallback. ensureIPv4Forwarding chains query, set and read-back and turns each outcome into a
 * logged line and a state text instead of an error. Failure texts carry the tool's error and its
 * output with the surrounding whitespace trimmed.
 */
#include "vmgw/host_changes.hpp"

#include <string_view>
#include <vector>

#include "contracts/format.hpp"
#include "vmgw/errors.hpp"

namespace talvex::vmgw {
namespace {

constexpr char kNetsh[] = "netsh.exe";
constexpr char kPowerShell[] = "powershell.exe";

// Strips only ASCII whitespace at both ends. The view still points into the caller's text, which
// is why callers copy it into a std::string before keeping it.
std::string_view trimmedOutput(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// ASCII-only folding, so "ENABLED" matches "Enabled"; strings of different length never match.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A null logger drops the line, so callers may pass an empty HostLogFunc.
void logWith(const HostLogFunc& logger, const std::string& line) {
  if (logger) logger(line);
}

// With no run callback, no tool starts; the result's status carries kHostToolsUnavailable, and
// callers take their usual failure path.
platform::ChildProcessResult runTool(const HostSetup& host, const std::string& tool,
                                     const std::vector<std::string>& arguments) {
  if (!host.run) {
    platform::ChildProcessResult none;
    none.status = contracts::Error(std::string(kHostToolsUnavailable));
    return none;
  }
  return host.run(tool, arguments);
}

// The whole script goes as the single argument after -Command; -NoProfile and -NonInteractive keep
// profile scripts and prompts out of the run.
std::vector<std::string> powershell(std::string script) {
  return {"-NoProfile", "-NonInteractive", "-Command", std::move(script)};
}

// "%v %s": the run's error and its trimmed output.
std::string failureText(const platform::ChildProcessResult& ran) {
  return contracts::Format(kToolFailedFormat, ran.status.error(), std::string(trimmedOutput(ran.output)));
}

// Success needs a good status and non-empty trimmed output. Empty output gets its own error, so
// queryIPv4Forwarding falls back to the table.
contracts::Result<std::string> queryByPowerShell(const HostSetup& host, std::uint32_t ifIdx) {
  const platform::ChildProcessResult ran = runTool(
      host, kPowerShell,
      powershell(contracts::Format("(Get-NetIPInterface -InterfaceIndex %d -AddressFamily IPv4).Forwarding", ifIdx)));
  if (!ran.status) return contracts::Error(failureText(ran));
  const std::string state(trimmedOutput(ran.output));
  if (state.empty()) return contracts::Error(std::string(kNoForwardingOutput));
  return state;
}

}  // namespace

contracts::Status ensureFirewallRules(const HostSetup& host, const IPv4& gwIP, const SubnetPrefix& subnet,
                                      int tcpPort, int dnsPort, const HostLogFunc& logger) {
  const std::string local = ipv4Text(gwIP);
  const std::string remote = contracts::Format("%d.%d.%d.0/24", subnet[0], subnet[1], subnet[2]);
  struct Rule {
    const char* name;
    const char* protocol;
    int port;
  };
  // Starts as success and is overwritten by each failing rule, so only the last failure is
  // reported.
  contracts::Status last;
  for (const Rule& rule : {Rule{kFirewallRuleTCP, "TCP", tcpPort}, Rule{kFirewallRuleUDP, "UDP", dnsPort}}) {
    const std::string name = std::string("name=") + rule.name;
    // A rule left by an earlier run (or none at all): the outcome of the delete is nobody's.
    (void)runTool(host, kNetsh, {"advfirewall", "firewall", "delete", "rule", name});
    const platform::ChildProcessResult added =
        runTool(host, kNetsh,
                {"advfirewall", "firewall", "add", "rule", name, "dir=in", "action=allow",
                 std::string("protocol=") + rule.protocol, "localip=" + local, "remoteip=" + remote,
                 "localport=" + std::to_string(rule.port), "profile=any", "enable=yes"});
    // A failed add skips its log line and moves on, so the UDP rule is still tried after the TCP
    // rule fails.
    if (!added.status) {
      last = contracts::Error(contracts::Format(kFirewallRuleFailedFormat, rule.name, added.status.error(),
                                                std::string(trimmedOutput(added.output))));
      continue;
    }
    logWith(logger, contracts::Format(kFirewallRuleWrittenFormat, rule.name, rule.protocol, rule.port, local, remote));
  }
  return last;
}

contracts::Result<std::string> queryIPv4Forwarding(const HostSetup& host, std::uint32_t ifIdx) {
  contracts::Result<std::string> byPowerShell = queryByPowerShell(host, ifIdx);
  // PowerShell's text is returned as printed, not normalised; only the table fallback yields the
  // constant state texts.
  if (byPowerShell) return byPowerShell;
  // Windows 7's PowerShell has no Get-NetIPInterface; the interface table tells the same.
  if (!host.readForwarding) return byPowerShell;
  const contracts::Result<bool> byTable = host.readForwarding(ifIdx);
  if (!byTable) {
    return contracts::Error(
        contracts::Format(kForwardingReadBothFailedFormat, byPowerShell.error().message(), byTable.error()));
  }
  return std::string(*byTable ? kFwdStateEnabled : kFwdStateDisabled);
}

contracts::Status setIPv4Forwarding(const HostSetup& host, std::uint32_t ifIdx) {
  const platform::ChildProcessResult byPowerShell = runTool(
      host, kPowerShell,
      powershell(contracts::Format(
          "Set-NetIPInterface -InterfaceIndex %d -AddressFamily IPv4 -Forwarding Enabled -ErrorAction Stop", ifIdx)));
  // netsh runs only after PowerShell fails.
  if (byPowerShell.status) return {};
  // Kept before the netsh run so the final error names both attempts.
  const std::string powerShellText = failureText(byPowerShell);
  const platform::ChildProcessResult byNetsh =
      runTool(host, kNetsh, {"interface", "ipv4", "set", "interface", std::to_string(ifIdx), "forwarding=enable"});
  if (byNetsh.status) return {};
  return contracts::Error(contracts::Format(kForwardingSetBothFailedFormat, powerShellText, byNetsh.status.error(),
                                            std::string(trimmedOutput(byNetsh.output))));
}

std::string ensureIPv4Forwarding(const HostSetup& host, std::uint32_t ifIdx, const HostLogFunc& logger) {
  const contracts::Result<std::string> state = queryIPv4Forwarding(host, ifIdx);
  // A failed read returns kFwdStateReadFailed without trying to set anything.
  if (!state) {
    logWith(logger, contracts::Format(kForwardingReadFailedFormat, ifIdx, state.error()));
    return std::string(kFwdStateReadFailed);
  }
  // Compared without case because PowerShell's printed text comes back unchanged.
  if (equalsIgnoringCase(*state, kFwdStateEnabled)) {
    logWith(logger, contracts::Format(kForwardingAlreadyOnFormat, ifIdx));
    return std::string(kFwdStateEnabled);
  }
  if (const contracts::Status set = setIPv4Forwarding(host, ifIdx); !set) {
    logWith(logger, contracts::Format(kForwardingSetFailedFormat, ifIdx, set.error()));
    return std::string(kFwdStateDisabled);
  }
  // A successful set is not taken as proof; only a read-back showing Enabled makes the result
  // Enabled.
  const contracts::Result<std::string> readBack = queryIPv4Forwarding(host, ifIdx);
  if (!readBack || !equalsIgnoringCase(*readBack, kFwdStateEnabled)) {
    const std::string seen = readBack ? *readBack : std::string();
    // A read-back that succeeded but shows another state has no error, so "<nil>" fills that slot;
    // a failed read-back leaves `seen` empty.
    const std::string error = readBack ? std::string("<nil>") : readBack.error().message();
    logWith(logger, contracts::Format(kForwardingReadBackFormat, seen, ifIdx, error));
    return std::string(kFwdStateDisabled);
  }
  logWith(logger, contracts::Format(kForwardingSetFormat, ifIdx, *readBack));
  return std::string(kFwdStateEnabled);
}

}  // namespace talvex::vmgw

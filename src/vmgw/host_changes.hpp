// The gateway's changes to the host, made through the host set-up seam: two inbound firewall rules
// for the listeners, and IPv4 forwarding on the gateway adapter. Portable: the tools are the
// seam's, so these run scripted on every build. Each call blocks for the tool runs it makes (8 s
// each at most); call from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "contracts/result.hpp"
#include "vmgw/filters.hpp"
#include "vmgw/ipv4_packet.hpp"
#include "vmgw/start_seams.hpp"

namespace talvex::vmgw {

using HostLogFunc = std::function<void(const std::string&)>;

inline constexpr char kFirewallRuleTCP[] = "TALVEX-VMGW-TCP";
inline constexpr char kFirewallRuleUDP[] = "TALVEX-VMGW-UDP";

// Replaces both rules (delete, then add) allowing the subnet's guests in to the TCP and DNS
// listeners. The address and the remote range are written from the parsed octets, so any subnet
// text that parses gives a range netsh takes. A failing rule does not stop the other; the error of
// the last rule that failed is returned.
contracts::Status ensureFirewallRules(const HostSetup& host, const IPv4& gwIP, const SubnetPrefix& subnet,
                                      int tcpPort, int dnsPort, const HostLogFunc& logger);

// The adapter's IPv4 Forwarding state as PowerShell prints it ("Enabled", "Disabled"); where
// PowerShell cannot tell (Windows 7 has no Get-NetIPInterface), as GetIpInterfaceEntry reads it.
contracts::Result<std::string> queryIPv4Forwarding(const HostSetup& host, std::uint32_t ifIdx);
// Switches forwarding on: PowerShell, else netsh.
contracts::Status setIPv4Forwarding(const HostSetup& host, std::uint32_t ifIdx);
// Reads, switches on when off, reads back; logs the outcome and returns the forward state text:
// "Enabled", "Disabled" or "读取失败".
std::string ensureIPv4Forwarding(const HostSetup& host, std::uint32_t ifIdx, const HostLogFunc& logger);

}  // namespace talvex::vmgw

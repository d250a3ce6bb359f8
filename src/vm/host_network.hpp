// VMware's host-only network as the VM gateway's home: which network it is, how far the host is
// set up on it, and the one-click set-up (the host adapter enabled with the network's ".1" address,
// the network's DHCP options pointing the guests at it, VMware's DHCP service restarted).
//
// Everything runs on the caller's thread and takes no lock; the forms without a System use
// DefaultSystem(). Tools run through runTool (netsh and sc by systemTool).
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/result.hpp"
#include "vm/gateway_state.hpp"
#include "vm/system.hpp"

namespace talvex::vm {

// The host-only network's /24 as three octets and its VMnet number.
struct HostOnlyNetwork {
  std::string prefix;
  int vmnetID = 0;

  friend bool operator==(const HostOnlyNetwork&, const HostOnlyNetwork&) = default;
};

// The best VMnet with a host adapter holding a usable address: typed "hostonly" first, then untyped
// ones (VMnet8 excepted), never "nat" or "bridged"; ties by number.
contracts::Result<HostOnlyNetwork> DetectHostOnlyNetwork(const System& system);
contracts::Result<HostOnlyNetwork> DetectHostOnlyNetwork();

struct GatewayPrefixChoice {
  std::string prefix;
  std::vector<std::string> notes;  // one per /24 skipped because another interface holds it
};

// The first 192.168.x /24 from the current prefix's third part (else 170) up to 254 that no host
// interface but VMnet `vmnetID`'s adapter uses; "192.168.170" when all are.
GatewayPrefixChoice ChooseGatewayPrefix(const System& system, std::string_view currentPrefix, int vmnetID);
GatewayPrefixChoice ChooseGatewayPrefix(std::string_view currentPrefix, int vmnetID);

// The host's state for the profile's prefix; never fails (problems go to Err and Notes). Runs no
// tool: it reads the interface list, "netmap.conf" and "vmnetdhcp.conf".
GatewayState DetectGatewayStateFor(const System& system, std::string_view prefix);
GatewayState DetectGatewayStateFor(std::string_view prefix);

struct GatewayConfiguration {
  GatewayState state;
  contracts::Status status;  // the first failing step, or the read-back's verdict
};

// The one-click set-up for the profile's prefix. Stops at the first failing step, leaving what was
// done in place; a failed DHCP restart is only a note. "vmnetdhcp.conf" is backed up once to
// ".talvex-bak" before its first change and swapped in whole.
GatewayConfiguration ConfigureGateway(const System& system, std::string_view prefix);
GatewayConfiguration ConfigureGateway(std::string_view prefix);

// How long ConfigureGateway waits for an adapter it enabled to come up, and how often it looks.
inline constexpr std::chrono::milliseconds kAdapterUpWait{10000};
inline constexpr std::chrono::milliseconds kAdapterUpPoll{300};

}  // namespace talvex::vm

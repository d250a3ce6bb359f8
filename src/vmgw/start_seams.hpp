// What the gateway's start reaches outside the process through: the diverter (on Windows the
// WinDivert DLL, written out and bound on first use) and the host set-up (netsh, PowerShell and the
// interface table). Tests hand in the in-memory or TUN diverter and a scripted host set-up.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "contracts/result.hpp"
#include "platform/child_process.hpp"
#include "platform/network_interfaces.hpp"
#include "vmgw/diverter.hpp"

namespace talvex::vmgw {

// The diverter of one start; its failure fails the start with its own error.
using DiverterProvider = std::function<contracts::Result<std::shared_ptr<Diverter>>()>;

// On Windows: EnsureAssets, then loadWinDivert on the DLL path it gives. Elsewhere a provider that
// always fails: only tests bring a diverter there.
DiverterProvider SystemDiverterProvider();

// Every host command of the gateway runs hidden, without a console of its own, and is ended after
// this.
inline constexpr std::chrono::milliseconds kHostCommandLimit{8000};

struct HostSetup {
  // Runs a system tool ("netsh.exe", "powershell.exe") by full path with kHostCommandLimit; the
  // output is both streams together, kept when the run fails.
  std::function<platform::ChildProcessResult(const std::string& tool, const std::vector<std::string>& arguments)>
      run;
  // The IPv4 Forwarding flag of interface `ifIdx` as GetIpInterfaceEntry reads it, for systems
  // whose PowerShell lacks Get-NetIPInterface (Windows 7).
  std::function<contracts::Result<bool>(std::uint32_t ifIdx)> readForwarding;
  std::function<contracts::Result<std::vector<platform::NetworkInterface>>()> listInterfaces;
};

// The running system's: its tool runner and system tool folder, GetIpInterfaceEntry and the
// platform's interface list. On POSIX every run and read fails; the interface list is getifaddrs'.
HostSetup SystemHostSetup();

}  // namespace talvex::vmgw

// VMGateway: the VM gateway as the engine's VM refresh holds it, and the factory that makes one.
// The real ones wrap vmgw::Gateway (NewSystemGatewayFactory); tests hand in fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/result.hpp"
#include "dataplane/dialer/node_config.hpp"
#include "vmgw/probe_result.hpp"
#include "vmgw/stat.hpp"

namespace talvex::engine {

// One guest's exit: its LAN address and the node its traffic goes through.
struct VMRoute {
  std::string VMIP;
  dataplane::NodeConfig Node;

  friend bool operator==(const VMRoute&, const VMRoute&) = default;
};

// Every call may block (Start runs up to four netsh runs of 8 s, Stop waits up to 2 s, Probe waits
// for its checks); the refresh calls them with none of its locks held. Probe and Stats may run
// beside the other calls, from the probe thread and the window thread.
class VMGateway {
 public:
  virtual ~VMGateway() = default;

  // Listens on `hostIP` for the guests of `subnet`; `ifIndex` 0 means not known.
  [[nodiscard]] virtual contracts::Status Start(const std::string& hostIP, const std::string& subnet,
                                                const std::vector<VMRoute>& routes, std::uint32_t ifIndex,
                                                bool remoteDNS) = 0;
  virtual void UpdateRoutes(const std::vector<VMRoute>& routes) = 0;
  virtual void SetRemoteDNS(bool on) = 0;
  virtual void Stop() = 0;
  virtual vmgw::ProbeResult Probe() = 0;
  // LAN address text → the guest's counters of the current run.
  virtual std::map<std::string, vmgw::Stat> Stats() const = 0;
};

// The gateway's log lines, already formatted.
using GatewayLog = std::function<void(const std::string& line)>;

class VMGatewayFactory {
 public:
  virtual ~VMGatewayFactory() = default;

  // A stopped gateway whose own log lines go to `log`.
  virtual std::shared_ptr<VMGateway> New(GatewayLog log) = 0;
  // The index of the interface holding the IPv4 address `ip`; 0 when the text is not an address or
  // no interface holds it.
  virtual std::uint32_t InterfaceIndexForIP(std::string_view ip) = 0;
};

// The factory over vmgw::Gateway with the system's diverter, host set-up and interface list.
std::shared_ptr<VMGatewayFactory> NewSystemGatewayFactory();

}  // namespace talvex::engine

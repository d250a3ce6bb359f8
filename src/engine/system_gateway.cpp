// The engine as the program runs it: the VM refresh over vmgw's gateway. Kept out of the unity
// batches, so a binary that makes its engine with test collaborators does not link the gateway.
#include "engine/vm_gateway.hpp"

#include <utility>

#include "engine/engine.hpp"
#include "engine/vm_refresh.hpp"
#include "vmgw/gateway.hpp"
#include "vmgw/ipv4_packet.hpp"

namespace talvex::engine {
namespace {

std::vector<vmgw::Route> gatewayRoutes(const std::vector<VMRoute>& routes) {
  std::vector<vmgw::Route> out;
  out.reserve(routes.size());
  for (const VMRoute& route : routes) out.push_back({route.VMIP, route.Node});
  return out;
}

class SystemGateway final : public VMGateway {
 public:
  explicit SystemGateway(std::shared_ptr<vmgw::Gateway> gateway) : gateway_(std::move(gateway)) {}

  contracts::Status Start(const std::string& hostIP, const std::string& subnet, const std::vector<VMRoute>& routes,
                          std::uint32_t ifIndex, bool remoteDNS) override {
    // No log function of the start's own: the gateway's logger has its lines.
    return gateway_->Start(hostIP, subnet, gatewayRoutes(routes), ifIndex, nullptr, remoteDNS);
  }
  void UpdateRoutes(const std::vector<VMRoute>& routes) override { gateway_->UpdateRoutes(gatewayRoutes(routes)); }
  void SetRemoteDNS(bool on) override { gateway_->SetRemoteDNS(on); }
  void Stop() override { gateway_->Stop(); }
  vmgw::ProbeResult Probe() override { return gateway_->Probe(); }
  std::map<std::string, vmgw::Stat> Stats() const override { return gateway_->Stats(); }

 private:
  const std::shared_ptr<vmgw::Gateway> gateway_;
};

class SystemGatewayFactory final : public VMGatewayFactory {
 public:
  std::shared_ptr<VMGateway> New(GatewayLog log) override {
    std::shared_ptr<vmgw::Gateway> gateway = vmgw::Gateway::New();
    gateway->SetLogger(std::move(log));
    return std::make_shared<SystemGateway>(std::move(gateway));
  }
  std::uint32_t InterfaceIndexForIP(std::string_view ip) override {
    const std::optional<vmgw::IPv4> address = vmgw::parseIPv4Text(ip);
    if (!address) return vmgw::InterfaceIndexForIP({});
    return vmgw::InterfaceIndexForIP(*address);
  }
};

}  // namespace

std::shared_ptr<VMGatewayFactory> NewSystemGatewayFactory() { return std::make_shared<SystemGatewayFactory>(); }

std::unique_ptr<Engine> New(core::AllocationEngine& alloc, Provider provider) {
  VMRefreshOptions vm;
  vm.gateways = NewSystemGatewayFactory();
  EngineOptions options;
  options.vm = NewVMRefresh(std::move(vm));
  return std::make_unique<Engine>(alloc, std::move(provider), std::move(options));
}

}  // namespace talvex::engine

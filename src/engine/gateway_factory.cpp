// The engine as the program runs it: the VM refresh over vmgw's gateway. Kept out of the unity
// batches, so a binary that makes its engine with test collaborators does not link the gateway.
#include "engine/gateway_factory.hpp"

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
  SystemGatewayFactory(vmgw::GatewayOptions options, vmgw::InterfaceLister interfaces)
      : options_(std::move(options)), interfaces_(std::move(interfaces)) {}

  std::shared_ptr<VMGateway> New(GatewayLog log) override {
    std::shared_ptr<vmgw::Gateway> gateway = vmgw::Gateway::New(options_);
    gateway->SetLogger(std::move(log));
    return std::make_shared<SystemGateway>(std::move(gateway));
  }
  std::uint32_t InterfaceIndexForIP(std::string_view ip) override {
    // An address that does not parse is passed as none.
    const std::optional<vmgw::IPv4> address = vmgw::parseIPv4Text(ip);
    const std::span<const std::uint8_t> bytes = address ? std::span<const std::uint8_t>(*address)
                                                        : std::span<const std::uint8_t>();
    if (interfaces_) return vmgw::InterfaceIndexForIP(bytes, interfaces_);
    return vmgw::InterfaceIndexForIP(bytes);
  }

 private:
  const vmgw::GatewayOptions options_;
  const vmgw::InterfaceLister interfaces_;
};

}  // namespace

std::shared_ptr<VMGatewayFactory> NewGatewayFactory(vmgw::GatewayOptions options, vmgw::InterfaceLister interfaces) {
  return std::make_shared<SystemGatewayFactory>(std::move(options), std::move(interfaces));
}

std::shared_ptr<VMGatewayFactory> NewSystemGatewayFactory() { return NewGatewayFactory({}); }

std::unique_ptr<Engine> New(core::AllocationEngine& alloc, Provider provider) {
  VMRefreshOptions vm;
  vm.gateways = NewSystemGatewayFactory();
  EngineOptions options;
  options.vm = NewVMRefresh(std::move(vm));
  return std::make_unique<Engine>(alloc, std::move(provider), std::move(options));
}

}  // namespace talvex::engine

// What the VM refresh's tests hand it in place of the system: a clock the test moves, a detection
// and an ARP answer it scripts, a log it reads and a gateway factory whose gateways record every call.
// Every part may be called from the refresh's probe threads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contracts/models.hpp"
#include "contracts/time.hpp"
#include "engine/vm_gateway.hpp"
#include "engine/vm_refresh.hpp"
#include "vm/gateway_state.hpp"

namespace talvex::engine::test {

class FakeClock {
 public:
  explicit FakeClock(std::int64_t unixNanos = 1'714'521'600'000'000'000) : nanos_(unixNanos) {}
  void Advance(std::chrono::nanoseconds by) { nanos_ += by.count(); }
  contracts::Time Now() const { return {nanos_.load(), 0}; }

 private:
  std::atomic<std::int64_t> nanos_;
};

class LogRecorder {
 public:
  void Add(const std::string& line) {
    std::lock_guard lock(mu_);
    lines_.push_back(line);
  }
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  int Count(std::string_view prefix) const {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const std::string& line : lines_) n += line.starts_with(prefix) ? 1 : 0;
    return n;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

struct StartCall {
  std::string hostIP;
  std::string subnet;
  std::vector<VMRoute> routes;
  std::uint32_t ifIndex = 0;
  bool remoteDNS = false;
};

// Shared by a factory's gateways: the factory's script and what the gateways were told.
struct GatewayScript {
  mutable std::mutex mu;
  std::condition_variable changed;
  std::optional<contracts::Error> startError;  // every Start fails with it while set
  std::function<void()> duringStart;           // runs inside Start, without the lock
  vmgw::ProbeResult probeResult;
  bool holdProbes = true;  // Probe waits while set: a probe's end makes the next refresh due
  std::map<std::string, vmgw::Stat> stats;
  int made = 0;
  int running = 0;
  int mostRunning = 0;  // the most gateways running at once
  int probes = 0;
  int probesEnded = 0;
  int stops = 0;
  std::vector<StartCall> starts;
  std::vector<std::vector<VMRoute>> routeUpdates;
  std::vector<bool> remoteDNSUpdates;

  void ReleaseProbes() {
    {
      std::lock_guard lock(mu);
      holdProbes = false;
    }
    changed.notify_all();
  }
  bool WaitProbes(int n, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mu);
    return changed.wait_for(lock, limit, [&] { return probes >= n; });
  }
};

class FakeGateway final : public VMGateway {
 public:
  explicit FakeGateway(std::shared_ptr<GatewayScript> script) : script_(std::move(script)) {}

  contracts::Status Start(const std::string& hostIP, const std::string& subnet, const std::vector<VMRoute>& routes,
                          std::uint32_t ifIndex, bool remoteDNS) override {
    std::function<void()> during;
    {
      std::lock_guard lock(script_->mu);
      script_->starts.push_back({hostIP, subnet, routes, ifIndex, remoteDNS});
      during = script_->duringStart;
    }
    if (during) during();
    std::lock_guard lock(script_->mu);
    if (script_->startError) return *script_->startError;
    running_ = true;
    script_->mostRunning = std::max(script_->mostRunning, ++script_->running);
    return {};
  }
  void UpdateRoutes(const std::vector<VMRoute>& routes) override {
    std::lock_guard lock(script_->mu);
    script_->routeUpdates.push_back(routes);
  }
  void SetRemoteDNS(bool on) override {
    std::lock_guard lock(script_->mu);
    script_->remoteDNSUpdates.push_back(on);
  }
  void Stop() override {
    std::lock_guard lock(script_->mu);
    ++script_->stops;
    if (running_) --script_->running;
    running_ = false;
  }
  vmgw::ProbeResult Probe() override {
    std::unique_lock lock(script_->mu);
    ++script_->probes;
    script_->changed.notify_all();
    script_->changed.wait(lock, [&] { return !script_->holdProbes; });
    ++script_->probesEnded;
    script_->changed.notify_all();
    return script_->probeResult;
  }
  std::map<std::string, vmgw::Stat> Stats() const override {
    std::lock_guard lock(script_->mu);
    return script_->stats;
  }

 private:
  const std::shared_ptr<GatewayScript> script_;
  bool running_ = false;  // under the script's lock
};

class FakeGatewayFactory final : public VMGatewayFactory {
 public:
  explicit FakeGatewayFactory(std::shared_ptr<GatewayScript> script) : script_(std::move(script)) {}

  std::shared_ptr<VMGateway> New(GatewayLog) override {
    std::lock_guard lock(script_->mu);
    ++script_->made;
    return std::make_shared<FakeGateway>(script_);
  }
  // "192.168.170.1" → 17, anything else 0.
  std::uint32_t InterfaceIndexForIP(std::string_view ip) override { return ip == "192.168.170.1" ? 17 : 0; }

 private:
  const std::shared_ptr<GatewayScript> script_;
};

// The detection's answer, stamped with the test's clock; counts its calls.
struct DetectionScript {
  std::mutex mu;
  vm::GatewayState state;
  int calls = 0;
  std::vector<std::string> prefixes;
};

// A configured host on 192.168.170.0/24.
inline vm::GatewayState ConfiguredHost(std::string subnet = "192.168.170") {
  vm::GatewayState state;
  state.VMnetID = 1;
  state.HostIP = subnet + ".1";
  state.Subnet = std::move(subnet);
  state.AdapterName = "VMware Network Adapter VMnet1";
  state.Configured = true;
  return state;
}

// A running VMware VM with a MAC that plans nothing of its own.
inline contracts::VMInstance RunningVM(std::string name) {
  contracts::VMInstance vm;
  vm.ID = "c:/vms/" + name + "/" + name + ".vmx";
  vm.Name = std::move(name);
  vm.Provider = "vmware";
  vm.Status = "运行中";
  vm.VmxPath = vm.ID;
  return vm;
}

// The VM refresh over the fakes above, and everything it was handed.
struct RefreshRig {
  RefreshRig() {
    VMRefreshOptions options;
    options.detect = [detection = detection, clock = clock](std::string_view prefix) {
      std::lock_guard lock(detection->mu);
      ++detection->calls;
      detection->prefixes.emplace_back(prefix);
      vm::GatewayState state = detection->state;
      state.CheckedAt = clock->Now();
      return state;
    };
    options.resolveIPs = [arp = arp](std::span<const contracts::VMInstance>, const std::map<std::string, std::string>&) {
      std::lock_guard lock(arp->mu);
      return arp->found;
    };
    options.gateways = std::make_shared<FakeGatewayFactory>(gateways);
    options.clock = [clock = clock] { return clock->Now(); };
    options.log = [log = log](const std::string& line) { log->Add(line); };
    refresh = NewVMRefresh(std::move(options));
    detection->state = ConfiguredHost();
    refresh->SetVMProvider([vms = vms] {
      std::lock_guard lock(vms->mu);
      return vms->list;
    });
  }
  ~RefreshRig() {
    // A probe thread still holding a gateway must end before the test's expectations go.
    gateways->ReleaseProbes();
    std::unique_lock lock(gateways->mu);
    gateways->changed.wait_for(lock, std::chrono::seconds(5), [&] { return gateways->probesEnded >= gateways->probes; });
  }

  struct VMList {
    std::mutex mu;
    std::vector<contracts::VMInstance> list;
  };
  struct ArpScript {
    std::mutex mu;
    std::map<std::string, std::string> found;
  };

  void SetVMs(std::vector<contracts::VMInstance> list) {
    std::lock_guard lock(vms->mu);
    vms->list = std::move(list);
  }
  void SetArp(std::map<std::string, std::string> found) {
    std::lock_guard lock(arp->mu);
    arp->found = std::move(found);
  }

  // RefreshGateway and RefreshVMStatus as an active VM-mode scan calls them.
  std::optional<std::vector<contracts::VMStatusEntry>> Refresh(const contracts::ProfileSettings& settings,
                                                               std::span<const contracts::NodeRecord> nodes,
                                                               const ProcessTable& processes = {}) {
    refresh->RefreshGateway(settings);
    return refresh->RefreshVMStatus(settings, processes, nodes, [this] { return mayStart.load(); });
  }

  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<LogRecorder> log = std::make_shared<LogRecorder>();
  std::shared_ptr<GatewayScript> gateways = std::make_shared<GatewayScript>();
  std::shared_ptr<DetectionScript> detection = std::make_shared<DetectionScript>();
  std::shared_ptr<VMList> vms = std::make_shared<VMList>();
  std::shared_ptr<ArpScript> arp = std::make_shared<ArpScript>();
  std::atomic<bool> mayStart{true};
  std::unique_ptr<VMRefresh> refresh;
};

}  // namespace talvex::engine::test

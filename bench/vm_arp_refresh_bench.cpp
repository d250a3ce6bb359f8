// One ARP refresh of the engine's VM scan: ResolveVMIPs for 50 running VMs on their planned
// addresses, 40 of them silent. The fake ARP answers the 10 at once and fails the silent ones
// after 1 s, as a silent address holds the system's request. Prints the median of 3 calls.
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_stats.hpp"
#include "vm/guest_network.hpp"

namespace {

constexpr int kVMs = 50;
constexpr int kSilent = 40;
constexpr int kRuns = 3;
constexpr auto kSilentTimeout = std::chrono::seconds(1);

talvex::platform::MacAddress macOf(int host) { return {0x00, 0x50, 0x56, 0x10, 0x00, static_cast<std::uint8_t>(host)}; }

}  // namespace

int main() {
  std::vector<talvex::contracts::VMInstance> vms;
  std::map<std::string, std::string> plan;
  auto answering = std::make_shared<std::map<std::string, talvex::platform::MacAddress>>();
  for (int i = 0; i < kVMs; ++i) {
    const int host = i + 2;
    talvex::contracts::VMInstance vm;
    vm.ID = "vm-" + std::to_string(i);
    vm.Provider = "vmware";
    vm.Status = "运行中";
    vm.Mac = "00:50:56:10:00:" + std::string(1, "0123456789ABCDEF"[host >> 4]) + "0123456789ABCDEF"[host & 15];
    plan[vm.ID] = "192.168.80." + std::to_string(host);
    if (i >= kSilent) (*answering)[plan[vm.ID]] = macOf(host);
    vms.push_back(std::move(vm));
  }

  talvex::vm::System system = talvex::vm::PortableSystem();
  system.arpLookup = [answering](std::string_view ipv4) -> std::optional<talvex::platform::MacAddress> {
    const auto found = answering->find(std::string(ipv4));
    if (found != answering->end()) return found->second;
    std::this_thread::sleep_for(kSilentTimeout);
    return std::nullopt;
  };

  std::vector<double> millis;
  std::size_t found = 0;
  for (int run = 0; run < kRuns; ++run) {
    const auto started = std::chrono::steady_clock::now();
    found = talvex::vm::ResolveVMIPs(system, vms, plan).size();
    millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
  }
  if (found != static_cast<std::size_t>(kVMs - kSilent)) {
    std::fprintf(stderr, "found %zu guests, expected %d\n", found, kVMs - kSilent);
    return 1;
  }
  std::printf("BENCH vm_arp_refresh_ms %.0f ms\n", talvex::bench::Median(millis));
  return 0;
}

// One gateway run's cost: Start and Stop on 127.0.0.1 with the subnet "127.0.0" over the in-memory
// diverter and a host set-up whose every tool run succeeds at once. The median of 20 pairs, each on
// a fresh gateway as the engine makes one per start; a Stop that sat out its 2 s wait with nothing
// left running would show here.
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench_stats.hpp"
#include "support/memory_diverter.hpp"
#include "vmgw/gateway.hpp"
#include "vmgw_instant_host.hpp"

namespace {

using namespace talvex;

constexpr int kPairs = 20;

}  // namespace

int main() {
  std::vector<double> millis;
  for (int i = 0; i < kPairs; ++i) {
    const auto diverter = std::make_shared<test::MemoryDiverter>();
    vmgw::GatewayOptions options;
    options.diverters = [diverter]() -> contracts::Result<std::shared_ptr<vmgw::Diverter>> { return std::shared_ptr<vmgw::Diverter>(diverter); };
    options.host = bench::InstantHost();
    const std::shared_ptr<vmgw::Gateway> gateway = vmgw::Gateway::New(std::move(options));
    const auto before = std::chrono::steady_clock::now();
    const contracts::Status started = gateway->Start("127.0.0.1", "127.0.0", {}, 7, {}, false);
    if (!started) {
      std::fprintf(stderr, "vmgw_start_stop_bench: %s\n", started.error().message().c_str());
      return 1;
    }
    gateway->Stop();
    millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count());
  }
  std::printf("BENCH vmgw_start_stop_ms %.2f ms\n", bench::Median(millis));
  return 0;
}

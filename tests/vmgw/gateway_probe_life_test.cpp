// The readiness probe of a gateway started on 127.0.0.1 (subnet "127.0.0") over the in-memory
// diverter and a scripted host, its DNS proxy asking a silent loopback resolver: a Stop while the
// probe's DNS check waits ends the probe.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "gateway_log.hpp"
#include "scripted_host.hpp"
#include "stub_dns_server.hpp"
#include "support/memory_diverter.hpp"
#include "vmgw/gateway.hpp"

namespace talvex::vmgw {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedHost;
using testing::StubDNSServer;

constexpr char kProbeGw[] = "127.0.0.1";
constexpr char kProbeSubnet[] = "127.0.0";
// The direct resolver the gateway asks: a loopback address of its own, since every direct resolver
// is asked on port 53.
constexpr char kProbeResolver[] = "127.0.0.77";

using ProbeDialResult = contracts::Result<std::unique_ptr<contracts::ByteStream>>;

dataplane::NodeConfig probeNode(std::string host, int port) {
  dataplane::NodeConfig n;
  n.ID = "n" + std::to_string(port);
  n.Host = std::move(host);
  n.Port = port;
  return n;
}

// A node dialer that never gets through: it waits until cancelled (or an hour). Counts its calls.
struct HangingDial {
  std::atomic<int> calls{0};

  NodeDial dial() {
    return [this](dataplane::NodeConfig, std::string, int) -> asio::awaitable<ProbeDialResult> {
      ++calls;
      asio::steady_timer wait(co_await asio::this_coro::executor, 1h);
      co_await wait.async_wait(asio::use_awaitable);
      co_return contracts::Error("never");
    };
  }
};

class GatewayProbeLife : public ::testing::Test, public testing::GatewayLog {
 protected:
  std::shared_ptr<Gateway> make(NodeDial dial) {
    GatewayOptions options;
    options.directResolvers = {kProbeResolver};
    options.diverters = [d = memory_]() -> contracts::Result<std::shared_ptr<Diverter>> {
      return std::shared_ptr<Diverter>(d);
    };
    options.host = host_.setup();
    options.dialNode = std::move(dial);
    return Gateway::New(std::move(options));
  }
  contracts::Status start(Gateway& gateway, std::vector<Route> routes) {
    return gateway.Start(kProbeGw, kProbeSubnet, routes, 0, logger(), false);
  }

  std::shared_ptr<test::MemoryDiverter> memory_ = std::make_shared<test::MemoryDiverter>();
  ScriptedHost host_;
};

TEST_F(GatewayProbeLife, AStopWhileTheDNSCheckWaitsEndsItAndTheProbeSaysNotRunning) {
  // Silent: the gateway's DNS proxy waits for it, and the probe for the proxy's answer.
  std::optional<StubDNSServer> resolver;
  try {
    resolver.emplace([](const DNSBytes&) { return std::optional<DNSBytes>(); }, kProbeResolver, kDNSPort);
  } catch (const std::system_error& e) {
    GTEST_SKIP() << "no resolver on " << kProbeResolver << ":53: " << e.what();
  }
  HangingDial hanging;
  const auto gateway = make(hanging.dial());
  ASSERT_TRUE(start(*gateway, {Route{"127.0.0.10", probeNode("127.0.0.2", 1080)}}).ok());
  std::future<ProbeResult> probing = std::async(std::launch::async, [&] { return gateway->Probe(); });
  ASSERT_TRUE(testing::eventually([&] { return resolver->queries() == 1; })) << "the probe's query went upstream";
  EXPECT_EQ(probing.wait_for(100ms), std::future_status::timeout) << "the DNS check holds the probe";

  const auto before = std::chrono::steady_clock::now();
  gateway->Stop();
  ASSERT_EQ(probing.wait_for(2s), std::future_status::ready) << "the probe outlived the stop";
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  const ProbeResult cut = probing.get();
  EXPECT_EQ(cut.Detail, "网关未运行");
  EXPECT_FALSE(cut.DNSCheck || cut.UpstreamCheck || cut.GatewayReady || cut.Ready);
  EXPECT_EQ(countLines("2 秒内未全部退出"), 0);
  EXPECT_EQ(gateway->Probe().Detail, "网关未运行");
  EXPECT_EQ(hanging.calls.load(), 0);
}

}  // namespace
}  // namespace talvex::vmgw

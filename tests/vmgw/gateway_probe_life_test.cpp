// The readiness probe of a gateway started on 127.0.0.1 (subnet "127.0.0") over the in-memory
// diverter and a scripted host: the checks through the gateway's own DNS listener and a node
// dialer of the test's, their reuse, their texts, and a Stop that comes while they run.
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

#include "dns_builder.hpp"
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
// The direct resolver the gateway asks, on port 53 (the gateway's DNS listener takes 127.0.0.1's).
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

TEST_F(GatewayProbeLife, AStopWhileTheChecksRunEndsThemAndTheProbeSaysNotRunning) {
  std::optional<StubDNSServer> resolver;
  try {
    resolver.emplace(
        [](const DNSBytes& q) {
          return std::optional<DNSBytes>(testing::dnsAnswerA(dnsID(q), kProbeHost, IPv4{127, 0, 0, 80}));
        },
        kProbeResolver, kDNSPort);
  } catch (const std::system_error& e) {
    GTEST_SKIP() << "no resolver on " << kProbeResolver << ":53: " << e.what();
  }
  HangingDial hanging;
  const auto gateway = make(hanging.dial());
  ASSERT_TRUE(start(*gateway, {Route{"127.0.0.10", probeNode("127.0.0.2", 1080)}}).ok());
  std::future<ProbeResult> probing = std::async(std::launch::async, [&] { return gateway->Probe(); });
  ASSERT_TRUE(testing::eventually([&] { return hanging.calls.load() == 1; })) << "the DNS check passed";
  EXPECT_EQ(probing.wait_for(100ms), std::future_status::timeout) << "the dial holds the probe";

  const auto before = std::chrono::steady_clock::now();
  gateway->Stop();
  ASSERT_EQ(probing.wait_for(2s), std::future_status::ready) << "the probe outlived the stop";
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  const ProbeResult cut = probing.get();
  EXPECT_EQ(cut.Detail, "网关未运行");
  EXPECT_FALSE(cut.DNSCheck || cut.UpstreamCheck || cut.GatewayReady || cut.Ready);
  EXPECT_EQ(countLines("2 秒内未全部退出"), 0);
  EXPECT_EQ(gateway->Probe().Detail, "网关未运行");
}

}  // namespace
}  // namespace talvex::vmgw

// The process-mode main road end to end: the engine finds an emulator in the (scripted) process
// list and gives it a node, its policy reaches the relay over the fake driver, a connect of that
// process is relayed through a real microsocks to an echo server, the traffic report moves the
// assignment to "已代理", a second emulator beyond the node's window limit is blocked, and a process
// that leaves the list loses its assignment.
#include "engine/engine.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dataplane/relay_client.hpp"
#include "dataplane/runtime.hpp"
#include "dataplane/runtime_harness.hpp"
#include "engine/engine_fixture.hpp"
#include "nfapi/fake_driver.hpp"
#include "support/echo_server.hpp"
#include "support/node_peers.hpp"
#include "support/peer_process.hpp"
#include "support/run_coro.hpp"

namespace talvex::engine {
namespace {

using namespace std::chrono_literals;
using contracts::AssignmentSnapshot;
using talvex::test::PeerProcess;

using talvex::test::kMicrosocks;
constexpr std::int32_t kFirst = 4242;
constexpr std::int32_t kSecond = 4243;
const std::vector<std::uint8_t> kPublicIP = {93, 184, 216, 34};

// The application state's wiring, with the fake driver in place of the packet filter.
class MainRoad {
 public:
  explicit MainRoad(std::uint16_t socksPort)
      : engine_(alloc, provider.AsProvider(), options()),
        runtime_(
            [this](std::int32_t pid, std::int64_t sent, std::int64_t received, bool established,
                   const std::string& lastError) {
              engine_.UpdateTraffic(pid, sent, received, established, lastError);
            },
            [this](bool ready, const std::string& message) {
              engine_.SetDriverReady(ready);
              engine_.SetHealthNote(message);
            },
            [this](const nfapi::HandlerTable* handlers) -> contracts::Result<std::unique_ptr<nfapi::Driver>> {
              auto driver = std::make_unique<nfapi::FakeDriver>();
              std::ignore = driver->Init(handlers);
              table_ = handlers;
              return std::unique_ptr<nfapi::Driver>(std::move(driver));
            }) {
    contracts::ProfileSettings settings = test::Active();
    provider.Set({test::Node("1", "127.0.0.1", socksPort)}, settings);
    engine_.SetPolicySink([this](std::span<const AssignmentSnapshot> assignments,
                                 std::span<const contracts::NodeRecord> nodes, std::span<const std::int32_t> blocked,
                                 bool remoteDNS) { runtime_.UpdatePolicy(assignments, nodes, blocked, remoteDNS); });
    engine_.SetVMRuleSink([this](std::span<const std::string> names) { return runtime_.SetRules(names); });
  }
  ~MainRoad() {
    engine_.Stop();
    std::ignore = runtime_.Close();
  }

  core::AllocationEngine alloc;
  test::ScriptedProvider provider;
  test::ScriptedCapture capture;

  Engine& engine() { return engine_; }
  dataplane::Runtime& runtime() { return runtime_; }

  // The driver's verdict on a connect of `pid` to the public address, announced as the driver
  // would; 1 is a refused connect.
  std::uint32_t Verdict(std::int32_t pid) {
    nfapi::ConnectionRecord record =
        dataplane::test::MakeConnect(static_cast<std::uint32_t>(pid), 40000, kPublicIP, 80);
    table_->tcpConnectRequest(++endpoints_, &record);
    table_->tcpClosed(endpoints_, &record);
    return record.filteringFlag;
  }

  // A connect of `pid` to the public address on port 80, announced, made to wherever the relay sent
  // it, `request` written and as many bytes read back.
  std::string Exchange(std::int32_t pid, const std::string& request) {
    dataplane::test::AnnounceConnect announce =
        dataplane::test::AnnounceThrough(*table_, ++endpoints_, static_cast<std::uint32_t>(pid), kPublicIP, 80);
    return talvex::test::RunCoro(dataplane::test::ExchangeThroughRelay(std::move(announce), request, request.size()))
        .answer;
  }

 private:
  EngineOptions options() {
    EngineOptions options;
    options.capture = capture.AsCapture();
    options.interval = 200ms;
    return options;
  }

  Engine engine_;
  const nfapi::HandlerTable* table_ = nullptr;
  std::uint64_t endpoints_ = 0;
  // Last: its sinks reach the engine, and it reports to them while it closes.
  dataplane::Runtime runtime_;
};

TEST(EngineMainRoadInterop, EmulatorIsProxiedThroughItsNodeThenBlockedBeyondTheLimitAndForgottenOnExit) {
  TALVEX_REQUIRE_PEER(kMicrosocks);
  talvex::test::EchoServer echo;
  PeerProcess socks = talvex::test::StartMicrosocks();
  MainRoad road(socks.port());
  ASSERT_TRUE(road.runtime().Start().ok());
  const std::int64_t started = ticksFromUnixNanos(contracts::Now().unixNanos);
  road.capture.Set({test::Emulator(kFirst, started), test::Process(77, "explorer.exe")});
  road.engine().Start();

  // Within two scans: the node, waiting for the first connection.
  ASSERT_TRUE(test::Eventually(
      [&] { return test::AssignmentOf(road.alloc, kFirst).has_value() || road.capture.Calls() > 2; }));
  std::optional<AssignmentSnapshot> first = test::AssignmentOf(road.alloc, kFirst);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->NodeID, "1");
  EXPECT_EQ(first->State, "等待网络连接");

  // The recorded target is a public address nobody dials: remote DNS sends the Host header's
  // target (the echo server) to the node instead.
  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(echo.port()) + "\r\n\r\n";
  EXPECT_EQ(road.Exchange(kFirst, request), request) << "microsocks: " << socks.Output();
  const auto size = static_cast<std::int64_t>(request.size());
  ASSERT_TRUE(test::Eventually([&] {
    std::optional<AssignmentSnapshot> row = test::AssignmentOf(road.alloc, kFirst);
    return row && row->State == "已代理" && row->BytesSent == size && row->BytesReceived == size;
  })) << "state " << test::AssignmentOf(road.alloc, kFirst)->State;

  // A second emulator finds the node's one window taken.
  road.capture.Set(
      {test::Emulator(kFirst, started), test::Emulator(kSecond, started), test::Process(77, "explorer.exe")});
  ASSERT_TRUE(test::Eventually([&] { return road.Verdict(kSecond) == nfapi::kConnectionBlock; }));
  const std::vector<AssignmentSnapshot> blocked = test::BlockedIn(road.engine());
  ASSERT_EQ(blocked.size(), 1u);
  EXPECT_EQ(blocked[0].Process.ProcessID, kSecond);
  EXPECT_EQ(blocked[0].State, "已阻断：没有可用节点，严格阻断本地 IP。");
  EXPECT_FALSE(test::AssignmentOf(road.alloc, kSecond).has_value());

  // The first exits: its assignment goes within one scan (two captures, as one may have been under
  // way with the old list), and the second takes the freed node in that scan.
  const int before = road.capture.Calls();
  road.capture.Set({test::Emulator(kSecond, started), test::Process(77, "explorer.exe")});
  ASSERT_TRUE(test::Eventually([&] { return !test::AssignmentOf(road.alloc, kFirst).has_value(); }));
  EXPECT_LE(road.capture.Calls() - before, 2);
  ASSERT_TRUE(test::Eventually([&] { return test::AssignmentOf(road.alloc, kSecond).has_value(); }));
  EXPECT_EQ(test::AssignmentOf(road.alloc, kSecond)->NodeID, "1");
}

}  // namespace
}  // namespace talvex::engine

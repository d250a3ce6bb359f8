// The process-mode main road on Windows: a real process named like an emulator is found by the
// engine's own process capture and given the node; the policy reaches the relay, which runs on the
// embedded stand-in driver brought up by EnsureDriver; a connect announced for that process is
// relayed through the microsocks that scripts/with-test-nodes.sh started to a loopback echo
// server; a second emulator beyond the node's window limit is refused; and the first one's exit
// frees its node.
#include "engine/engine.hpp"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dataplane/relay_client.hpp"
#include "dataplane/runtime.hpp"
#include "engine/engine_fixture.hpp"
#include "engine/win/emulator_process.hpp"
#include "nfapi/assets.hpp"
#include "nfapi/ensure_driver.hpp"
#include "nfapi/load.hpp"
#include "nfapi/win/standin_control.hpp"
#include "nfapi/win/test_host.hpp"
#include "support/echo_server.hpp"
#include "support/missing_peer.hpp"
#include "support/run_coro.hpp"
#include "support/temp_folder.hpp"

namespace talvex::engine {
namespace {

using namespace std::chrono_literals;
using contracts::AssignmentSnapshot;
using nfapi::SocketAddress;
namespace standin = nfapi::standin;

constexpr char16_t kEmulatorImage[] = u"C:\\Emulator\\MEmuHeadless.exe";
const SocketAddress kPublicTarget = nfapi::ipv4Address(93, 184, 216, 34, 80);

// Real processes and a real scan loop: polled less often than the scripted tests.
constexpr std::chrono::milliseconds kPoll = 50ms;

// The driver keeps the runtime's handler table, and calls into the Host, until the process ends:
// all of this is made once and never destroyed. The engine and the allocation engine go with it,
// since the runtime's sinks reach them.
struct MainRoad {
  MainRoad()
      : engine(New(alloc, provider.AsProvider())),
        runtime(
            [this](std::int32_t pid, std::int64_t sent, std::int64_t received, bool established,
                   const std::string& lastError) {
              engine->UpdateTraffic(pid, sent, received, established, lastError);
            },
            [this](bool ready, const std::string& message) {
              engine->SetDriverReady(ready);
              engine->SetHealthNote(message);
            },
            [this](const nfapi::HandlerTable* table) {
              return nfapi::EnsureDriver(table, host.host(), nfapi::EmbeddedAssets());
            }) {
    engine->SetPolicySink([this](std::span<const AssignmentSnapshot> assignments,
                                 std::span<const contracts::NodeRecord> nodes, std::span<const std::int32_t> blocked,
                                 bool remoteDNS) { runtime.UpdatePolicy(assignments, nodes, blocked, remoteDNS); });
    engine->SetVMRuleSink([this](std::span<const std::string> names) { return runtime.SetRules(names); });
    // Loaded and reset before the runtime attaches its table, which a reset would forget.
    contracts::Result<std::unique_ptr<nfapi::API>> loaded = nfapi::Load(host.host(), nfapi::EmbeddedAssets());
    if (!loaded.ok()) {
      loadError = loaded.error().message();
      return;
    }
    keeper = std::move(loaded).value();
    control = std::make_unique<nfapi::StandinControl>(keeper->DLLPath());
  }

  standin::Verdict verdictFor(std::uint32_t pid) {
    SocketAddress remote{};
    std::uint64_t endpoint = 0;
    const standin::Verdict verdict = control->announceConnect(
        pid, kEmulatorImage, nfapi::ipv4Address(127, 0, 0, 1, 40000), kPublicTarget, &remote, &endpoint);
    control->announceClose(endpoint);
    return verdict;
  }

  // A connect of `pid` as the driver reports it, made to wherever the relay sent it, `request`
  // written and as many bytes read back; empty when it was not redirected or nothing came back.
  std::string exchange(std::uint32_t pid, const std::string& request) {
    auto announce = [&](std::uint16_t localPort) -> std::optional<std::uint16_t> {
      SocketAddress remote{};
      std::uint64_t endpoint = 0;
      if (control->announceConnect(pid, kEmulatorImage, nfapi::ipv4Address(127, 0, 0, 1, localPort), kPublicTarget,
                                   &remote, &endpoint) != standin::kVerdictRedirected) {
        return std::nullopt;
      }
      return static_cast<std::uint16_t>((remote.bytes[2] << 8) | remote.bytes[3]);
    };
    try {
      return talvex::test::RunCoro(dataplane::test::ExchangeThroughRelay(announce, request, request.size()), 15s)
          .answer;
    } catch (const std::runtime_error&) {
      return std::string();
    }
  }

  nfapi::TestHost host;
  std::unique_ptr<nfapi::API> keeper;
  std::unique_ptr<nfapi::StandinControl> control;
  std::string loadError;
  core::AllocationEngine alloc;
  test::ScriptedProvider provider;
  std::unique_ptr<Engine> engine;
  dataplane::Runtime runtime;
};

// Stops the engine and closes the relay on every way out of the test.
struct StopAtEnd {
  MainRoad& road;
  ~StopAtEnd() {
    road.engine->Stop();
    std::ignore = road.runtime.Close();
  }
};

TEST(EngineMainRoadOnWindows, EmulatorIsProxiedThenBlockedBeyondTheLimitAndForgottenOnExit) {
  const char* socksPort = std::getenv("TALVEX_TEST_SOCKS_PORT");
  if (socksPort == nullptr || *socksPort == '\0') {
    TALVEX_SKIP_MISSING_PEER("microsocks") << " (scripts/with-test-nodes.sh starts it around this run)";
  }
  MainRoad& road = *new MainRoad();
  ASSERT_EQ(road.loadError, "");
  road.provider.Set({test::Node("1", "127.0.0.1", std::atoi(socksPort))}, test::Active());
  talvex::test::EchoServer echo;
  talvex::test::TempFolder folder("engine-emulators");
  test::EmulatorProcess first(folder.path() / "first", L"MEmuHeadless.exe");
  ASSERT_NE(first.pid(), 0u);

  ASSERT_TRUE(road.runtime.Start().ok());
  StopAtEnd stopAtEnd{road};
  road.engine->Start();

  // Within two scans: the node, waiting for the first connection.
  const auto firstPid = static_cast<std::int32_t>(first.pid());
  ASSERT_TRUE(test::Eventually([&] { return test::AssignmentOf(road.alloc, firstPid).has_value(); }, 2500ms, kPoll));
  std::optional<AssignmentSnapshot> assigned = test::AssignmentOf(road.alloc, firstPid);
  EXPECT_EQ(assigned->NodeID, "1");
  EXPECT_EQ(assigned->ProcessName, "MEmuHeadless.exe");
  EXPECT_EQ(assigned->State, "等待网络连接");
  EXPECT_NE(assigned->Process.CreationTimeUtcTicks, 0);
  // A scan commits before it publishes, so the relay may learn of the node a moment later.
  ASSERT_TRUE(test::Eventually([&] { return road.verdictFor(first.pid()) == standin::kVerdictRedirected; }, 3s, kPoll));

  // The recorded target is a public address nobody dials: remote DNS sends the Host header's
  // target (the echo server) to the node instead.
  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(echo.port()) + "\r\n\r\n";
  EXPECT_EQ(road.exchange(first.pid(), request), request);
  const auto size = static_cast<std::int64_t>(request.size());
  EXPECT_TRUE(test::Eventually(
      [&] {
        std::optional<AssignmentSnapshot> row = test::AssignmentOf(road.alloc, firstPid);
        return row && row->State == "已代理" && row->BytesSent == size && row->BytesReceived == size;
      },
      5s, kPoll));

  // A second emulator finds the node's one window taken.
  test::EmulatorProcess second(folder.path() / "second", L"MEmuHeadless.exe");
  ASSERT_NE(second.pid(), 0u);
  const auto secondPid = static_cast<std::int32_t>(second.pid());
  ASSERT_TRUE(test::Eventually([&] { return road.verdictFor(second.pid()) == standin::kVerdictBlocked; }, 3s, kPoll));
  bool listed = false;
  for (const AssignmentSnapshot& row : road.engine->Blocked()) {
    if (row.Process.ProcessID != secondPid) continue;
    listed = true;
    EXPECT_EQ(row.State, "已阻断：没有可用节点，严格阻断本地 IP。");
  }
  EXPECT_TRUE(listed);
  EXPECT_FALSE(test::AssignmentOf(road.alloc, secondPid).has_value());

  // The first exits: its assignment goes within one scan (3 s allows for a scan that was under
  // way with the old list), and the second takes the freed node.
  first.Terminate();
  ASSERT_TRUE(test::Eventually([&] { return !test::AssignmentOf(road.alloc, firstPid).has_value(); }, 3s, kPoll));
  ASSERT_TRUE(test::Eventually([&] { return test::AssignmentOf(road.alloc, secondPid).has_value(); }, 3s, kPoll));
  EXPECT_EQ(test::AssignmentOf(road.alloc, secondPid)->NodeID, "1");
  EXPECT_TRUE(
      test::Eventually([&] { return road.verdictFor(second.pid()) == standin::kVerdictRedirected; }, 3s, kPoll));
}

}  // namespace
}  // namespace talvex::engine

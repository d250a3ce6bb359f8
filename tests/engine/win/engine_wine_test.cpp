// The process-mode main road on Windows: a real process named like an emulator is found by the
// engine's own process capture and given the node; the policy reaches the relay, which runs on the
// embedded stand-in driver brought up by EnsureDriver; a connect announced for that process is
// relayed through the microsocks that scripts/with-test-nodes.sh started to a loopback echo
// server; a second emulator beyond the node's window limit is refused; and the first one's exit
// frees its node. In binding mode, emulators alike but for their command lines are told apart by the
// instance numbers those lines carry, read by the process capture of this very system.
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

// The one MainRoad of this binary: made by the first test that runs, started by StartOnce, and
// stopped (engine first, then the relay) once every test has run. A runtime cannot start again after
// Close, so the tests share it and only change what the provider hands the engine.
MainRoad* sharedRoad = nullptr;
bool sharedRoadStarted = false;

MainRoad& SharedRoad() {
  if (sharedRoad == nullptr) sharedRoad = new MainRoad();
  return *sharedRoad;
}

// Starts the relay and the engine the first time; later calls leave them running. The provider is
// set before, so the engine's first scan already sees the test's nodes and mode.
bool StartOnce(MainRoad& road) {
  if (sharedRoadStarted) return true;
  if (!road.runtime.Start().ok()) return false;
  road.engine->Start();
  sharedRoadStarted = true;
  return true;
}

class StopSharedRoad : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!sharedRoadStarted) return;
    sharedRoad->engine->Stop();
    std::ignore = sharedRoad->runtime.Close();
  }
};

[[maybe_unused]] ::testing::Environment* const kStopSharedRoad =
    ::testing::AddGlobalTestEnvironment(new StopSharedRoad());

// The microsocks port that scripts/with-test-nodes.sh hands over, or 0 without it.
int socksPort() {
  const char* port = std::getenv("TALVEX_TEST_SOCKS_PORT");
  return port == nullptr ? 0 : std::atoi(port);
}

TEST(EngineMainRoadOnWindows, EmulatorIsProxiedThenBlockedBeyondTheLimitAndForgottenOnExit) {
  if (socksPort() == 0) TALVEX_SKIP_MISSING_PEER("microsocks") << ": run through scripts/with-test-nodes.sh";
  MainRoad& road = SharedRoad();
  ASSERT_EQ(road.loadError, "");
  road.provider.Set({test::Node("1", "127.0.0.1", socksPort())}, test::Active());
  talvex::test::EchoServer echo;
  talvex::test::TempFolder folder("engine-emulators");
  test::EmulatorProcess first(folder.path() / "first", L"MEmuHeadless.exe");
  ASSERT_NE(first.pid(), 0u);

  ASSERT_TRUE(StartOnce(road));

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
  for (const AssignmentSnapshot& row : test::BlockedIn(*road.engine)) {
    if (row.Process.ProcessID != secondPid) continue;
    listed = true;
    EXPECT_EQ(row.State, "已阻断：没有可用节点，严格阻断本地 IP。");
  }
  EXPECT_TRUE(listed);
  EXPECT_FALSE(test::AssignmentOf(road.alloc, secondPid).has_value());

  // The first exits: its assignment goes within a scan or two, and the second takes the freed node
  // at the scan after. Under a loaded Wine a scan and a process's end take seconds each, so the waits
  // allow 10 s; they end as soon as the state is reached.
  first.Terminate();
  ASSERT_TRUE(test::Eventually([&] { return !test::AssignmentOf(road.alloc, firstPid).has_value(); }, 10s, kPoll));
  ASSERT_TRUE(test::Eventually([&] { return test::AssignmentOf(road.alloc, secondPid).has_value(); }, 10s, kPoll));
  EXPECT_EQ(test::AssignmentOf(road.alloc, secondPid)->NodeID, "1");
  EXPECT_TRUE(
      test::Eventually([&] { return road.verdictFor(second.pid()) == standin::kVerdictRedirected; }, 10s, kPoll));
}

// Mode 1 on this system's own process capture: three processes of the same image, one per folder,
// differ only in their command lines. The two with an instance number get the node bound to it; the
// one without is blocked, since binding mode never lets a process go direct.
TEST(EngineMainRoadOnWindows, BindingModeGivesEachEmulatorTheNodeOfTheNumberInItsCommandLine) {
  if (socksPort() == 0) TALVEX_SKIP_MISSING_PEER("microsocks") << ": run through scripts/with-test-nodes.sh";
  MainRoad& road = SharedRoad();
  ASSERT_EQ(road.loadError, "");
  contracts::NodeRecord three = test::Node("1", "127.0.0.1", socksPort());
  three.SimulatorNumbers = "3";
  contracts::NodeRecord five = test::Node("2", "127.0.0.1", socksPort());
  five.SimulatorNumbers = "5";
  road.provider.Set({three, five}, test::Active(contracts::ProxyMode::kBinding));
  talvex::test::EchoServer echo;
  talvex::test::TempFolder folder("engine-bound-emulators");
  // As MEmu starts its instances: the VirtualBox headless host with the instance's name as comment.
  test::EmulatorProcess fifth(folder.path() / "fifth", L"MEmuHeadless.exe",
                              L"--comment MEmu_5 --startvm \"c6a8e1f2-0005\"");
  test::EmulatorProcess third(folder.path() / "third", L"MEmuHeadless.exe",
                              L"--comment \"MEmu_3\" --startvm \"c6a8e1f2-0003\"");
  test::EmulatorProcess unnumbered(folder.path() / "unnumbered", L"MEmuHeadless.exe");
  ASSERT_NE(fifth.pid(), 0u);
  ASSERT_NE(third.pid(), 0u);
  ASSERT_NE(unnumbered.pid(), 0u);
  ASSERT_TRUE(StartOnce(road));

  struct Bound {
    const test::EmulatorProcess& process;
    const char* node;
  };
  for (const Bound& bound : {Bound{third, "1"}, Bound{fifth, "2"}}) {
    const auto pid = static_cast<std::int32_t>(bound.process.pid());
    ASSERT_TRUE(test::Eventually(
        [&] {
          std::optional<AssignmentSnapshot> row = test::AssignmentOf(road.alloc, pid);
          return row && row->NodeID == bound.node;
        },
        3s, kPoll))
        << "emulator " << pid << " never got node " << bound.node;
    EXPECT_EQ(test::AssignmentOf(road.alloc, pid)->State, "等待网络连接");
    EXPECT_TRUE(
        test::Eventually([&] { return road.verdictFor(bound.process.pid()) == standin::kVerdictRedirected; }, 3s,
                         kPoll))
        << pid;
  }

  const auto unnumberedPid = static_cast<std::int32_t>(unnumbered.pid());
  EXPECT_TRUE(
      test::Eventually([&] { return road.verdictFor(unnumbered.pid()) == standin::kVerdictBlocked; }, 3s, kPoll));
  bool listed = false;
  for (const AssignmentSnapshot& row : test::BlockedIn(*road.engine)) {
    if (row.Process.ProcessID != unnumberedPid) continue;
    listed = true;
    EXPECT_EQ(row.State, "已阻断：无法识别模拟器编号，已阻断（绑定模式不放行直连）。");
  }
  EXPECT_TRUE(listed);

  // The bound node carries the traffic, as in the sequential road.
  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(echo.port()) + "\r\n\r\n";
  EXPECT_EQ(road.exchange(fifth.pid(), request), request);
}

}  // namespace
}  // namespace talvex::engine

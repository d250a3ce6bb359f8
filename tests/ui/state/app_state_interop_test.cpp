// End to end through the state's own wiring: an emulator in the (scripted) process list is given a
// node, the relay over the fake driver carries its connect through a real microsocks to an echo
// server, and the engine's snapshot shows it "已代理".
#include "ui/state/app_state.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "contracts/time.hpp"
#include "dataplane/relay_client.hpp"
#include "dataplane/runtime_harness.hpp"
#include "support/echo_server.hpp"
#include "support/node_peers.hpp"
#include "support/peer_process.hpp"
#include "support/run_coro.hpp"
#include "ui/state/app_state_fixture.hpp"

namespace talvex::ui {
namespace {

using contracts::AssignmentSnapshot;
using talvex::test::kMicrosocks;

constexpr std::int32_t kEmulator = 4711;
const std::vector<std::uint8_t> kPublicIP = {93, 184, 216, 34};

std::optional<AssignmentSnapshot> rowOf(engine::Engine& engine, std::int32_t pid) {
  for (const AssignmentSnapshot& row : engine.Snapshot().assignments) {
    if (row.Process.ProcessID == pid) return row;
  }
  return std::nullopt;
}

TEST(AppStateInterop, AnEmulatorIsProxiedThroughMicrosocks) {
  TALVEX_REQUIRE_PEER(kMicrosocks);
  talvex::test::EchoServer echo;
  talvex::test::PeerProcess socks = talvex::test::StartMicrosocks();
  test::StateRig rig;
  std::unique_ptr<AppState> state = rig.Open();
  ASSERT_TRUE(state->SaveNodes({test::Node("1", socks.port())}).ok());
  contracts::ProfileSettings profile = state->Settings();
  profile.Mode = contracts::ProxyMode::kSequential;
  profile.RemoteDNS = true;  // the Host header's target (the echo server) goes to the node
  ASSERT_TRUE(state->SaveSettings(profile).ok());
  rig.capture.Set({engine::test::Emulator(kEmulator, engine::ticksFromUnixNanos(contracts::Now().unixNanos))});

  state->StartRuntime();
  engine::Engine& engine = *state->Runtime();
  ASSERT_TRUE(engine::test::Eventually([&] { return engine.Snapshot().status.DriverReady; }))
      << engine.Snapshot().status.Message;
  std::optional<AssignmentSnapshot> row = rowOf(engine, kEmulator);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->NodeID, "1");
  EXPECT_EQ(row->State, "等待网络连接");

  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(echo.port()) + "\r\n\r\n";
  dataplane::test::AnnounceConnect announce =
      dataplane::test::AnnounceThrough(*rig.Table(), 1, static_cast<std::uint32_t>(kEmulator), kPublicIP, 80);
  EXPECT_EQ(talvex::test::RunCoro(dataplane::test::ExchangeThroughRelay(std::move(announce), request,
                                                                        request.size()))
                .answer,
            request)
      << "microsocks: " << socks.Output();
  ASSERT_TRUE(engine::test::Eventually([&] {
    std::optional<AssignmentSnapshot> now = rowOf(engine, kEmulator);
    return now && now->State == "已代理";
  })) << rowOf(engine, kEmulator)->State;
  EXPECT_EQ(state->AssignedProcessIDs(), std::vector<std::int32_t>{kEmulator});
  state->StopRuntime();
}

}  // namespace
}  // namespace talvex::ui

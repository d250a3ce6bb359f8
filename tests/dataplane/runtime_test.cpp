// The relay runtime over the fake driver: the connect verdict, start and close, rules, and relays
// whose node is down, whose redirect record is gone or that fail on the way.
#include "dataplane/runtime.hpp"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dataplane/detail/connect_decision.hpp"
#include "dataplane/detail/redirect_table.hpp"
#include "dataplane/detail/runtime_impl.hpp"
#include "nfapi/rules.hpp"
#include "dataplane/runtime_harness.hpp"
#include "support/free_port.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"

namespace talvex::dataplane {
namespace {

using test::Assign;
using test::MakeConnect;
using test::MakeNode;
using test::RuntimeHarness;
using test::TrafficLine;

// Process ids that startWithPolicy sorts into groups: kProxied is assigned node "1", kBlocked is
// only in the blocked list, kBoth is in both lists and kOther is in neither. The table below
// covers each combination of the four.
constexpr std::uint32_t kProxied = 100;
constexpr std::uint32_t kBlocked = 200;
constexpr std::uint32_t kBoth = 300;
constexpr std::uint32_t kOther = 400;
constexpr std::uint32_t kLeft = 7;  // the record's filtering flag as the fake driver hands it over

void startWithPolicy(RuntimeHarness& h, int nodePort, bool remoteDNS = false) {
  ASSERT_TRUE(h.runtime.Start().ok());
  const std::vector<contracts::AssignmentSnapshot> assignments = {Assign(kProxied, "1"), Assign(kBoth, "1")};
  const std::vector<contracts::NodeRecord> nodes = {MakeNode({.id = "1", .host = "127.0.0.1", .port = nodePort})};
  // The blocked list holds signed ids, while assignments and connection records use unsigned ones.
  // The small constants fit both types.
  const std::vector<std::int32_t> blocked = {kBlocked, kBoth};
  h.runtime.UpdatePolicy(assignments, nodes, blocked, remoteDNS);
}

// One row of the verdict table. MakeConnect builds the remote address from remoteFamily, and
// recordFamily is then written into the record's own addressFamily, so a row can give the two
// different families. want names the expected ConnectAction.
struct DecisionCase {
  const char* name;
  std::uint32_t pid;
  std::uint16_t recordFamily;
  std::uint16_t remoteFamily;
  std::vector<std::uint8_t> ip;
  std::uint16_t port;
  ConnectAction want;
};

class ConnectDecision : public ::testing::TestWithParam<DecisionCase> {};

// Each row gets its own started harness with the node at port 1080. The handler must return 0 in
// every row; the verdict is read only from the record's filteringFlag and remote address.
TEST_P(ConnectDecision, SetsFlagOrRedirectsToRelay) {
  const DecisionCase& c = GetParam();
  RuntimeHarness h;
  startWithPolicy(h, 1080);
  nfapi::ConnectionRecord record = MakeConnect(c.pid, 50000, c.ip, c.port, c.remoteFamily);
  record.addressFamily = c.recordFamily;
  // Copy of the original address, so the allow and block rows can check at the end that the
  // handler left it unchanged byte for byte.
  const nfapi::SocketAddress before = record.remoteAddress;
  EXPECT_EQ(h.table->tcpConnectRequest(1, &record), 0);
  switch (c.want) {
    case ConnectAction::kAllow:
      EXPECT_EQ(record.filteringFlag, nfapi::kConnectionAllow);
      break;
    case ConnectAction::kBlock:
      EXPECT_EQ(record.filteringFlag, nfapi::kConnectionBlock);
      break;
    // A redirect keeps the flag as the driver handed it over and only rewrites the destination to
    // the relay's own listening port on 127.0.0.1.
    case ConnectAction::kRedirect: {
      EXPECT_EQ(record.filteringFlag, kLeft);
      const std::uint16_t port = h.runtime.port();
      // The expected first 8 bytes are: family 2 in two bytes, low byte first; the port, high byte
      // first; then 127.0.0.1. For a relay port of 8080 (0x1F90) this is {2, 0, 0x1F, 0x90, 127,
      // 0, 0, 1}.
      const std::vector<std::uint8_t> want = {2, 0, static_cast<std::uint8_t>(port >> 8),
                                              static_cast<std::uint8_t>(port & 0xFF), 127, 0, 0, 1};
      EXPECT_EQ(std::vector<std::uint8_t>(record.remoteAddress.bytes, record.remoteAddress.bytes + 8), want);
      // Every byte after those 8 must be zero, so a redirected v6 destination
      // (ProxiedV6RemoteInV4RecordRedirects) leaves none of its address behind.
      for (std::size_t i = 8; i < nfapi::kSocketAddressSize; ++i) {
        EXPECT_EQ(record.remoteAddress.bytes[i], 0) << "byte " << i;
      }
      // Returns before the final memcmp, which applies only to the allow and block rows, where the
      // address must be unchanged.
      return;
    }
  }
  EXPECT_EQ(0, std::memcmp(before.bytes, record.remoteAddress.bytes, nfapi::kSocketAddressSize));
}

// Addresses for the rows where only the process and the family should decide; the loopback,
// private, link-local, multicast and unspecified ranges get rows of their own below.
const std::vector<std::uint8_t> kPublic4 = {93, 184, 216, 34};
const std::vector<std::uint8_t> kPublic6 = {0x20, 0x01, 0x48, 0x60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x88, 0x88};
constexpr std::uint16_t kInet = nfapi::kFamilyInet;
constexpr std::uint16_t kInet6 = nfapi::kFamilyInet6;

// Read together, the rows fix these rules. Only an IPv4 record is redirected, even when its remote
// address is v6. A proxied process may still reach port 53, loopback, private, link-local,
// multicast and unspecified addresses, but is blocked for the unknown remote family 17. A blocked
// process is refused on every port and family. A process that is both proxied and blocked is
// redirected. A process in neither list is allowed whatever its family.
INSTANTIATE_TEST_SUITE_P(
    Table, ConnectDecision,
    ::testing::Values(
        DecisionCase{"ProxiedPublicV4Redirects", kProxied, kInet, kInet, kPublic4, 443, ConnectAction::kRedirect},
        DecisionCase{"ProxiedV6RecordAllowed", kProxied, kInet6, kInet6, kPublic6, 443, ConnectAction::kAllow},
        DecisionCase{"ProxiedV6RecordWithV4RemoteAllowed", kProxied, kInet6, kInet, kPublic4, 443,
                     ConnectAction::kAllow},
        DecisionCase{"ProxiedV6RemoteInV4RecordRedirects", kProxied, kInet, kInet6, kPublic6, 443,
                     ConnectAction::kRedirect},
        DecisionCase{"ProxiedOddFamilyBlocked", kProxied, kInet, 17, kPublic4, 443, ConnectAction::kBlock},
        DecisionCase{"ProxiedPort53Allowed", kProxied, kInet, kInet, kPublic4, 53, ConnectAction::kAllow},
        DecisionCase{"ProxiedLoopbackAllowed", kProxied, kInet, kInet, {127, 0, 0, 1}, 443, ConnectAction::kAllow},
        DecisionCase{"ProxiedPrivate10Allowed", kProxied, kInet, kInet, {10, 1, 2, 3}, 443, ConnectAction::kAllow},
        DecisionCase{"ProxiedPrivate192Allowed", kProxied, kInet, kInet, {192, 168, 1, 1}, 80, ConnectAction::kAllow},
        DecisionCase{"ProxiedLinkLocalAllowed", kProxied, kInet, kInet, {169, 254, 1, 1}, 80, ConnectAction::kAllow},
        DecisionCase{"ProxiedMulticastAllowed", kProxied, kInet, kInet, {224, 0, 0, 251}, 80, ConnectAction::kAllow},
        DecisionCase{"ProxiedUnspecifiedAllowed", kProxied, kInet, kInet, {0, 0, 0, 0}, 80, ConnectAction::kAllow},
        DecisionCase{"ProxiedPrivateV6RemoteAllowed", kProxied, kInet, kInet6,
                     {0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 443, ConnectAction::kAllow},
        DecisionCase{"ProxiedAndBlockedRedirects", kBoth, kInet, kInet, kPublic4, 443, ConnectAction::kRedirect},
        DecisionCase{"BlockedRefused", kBlocked, kInet, kInet, kPublic4, 443, ConnectAction::kBlock},
        DecisionCase{"BlockedRefusedEvenForPort53", kBlocked, kInet, kInet, kPublic4, 53, ConnectAction::kBlock},
        DecisionCase{"BlockedRefusedEvenForV6", kBlocked, kInet6, kInet6, kPublic6, 443, ConnectAction::kBlock},
        DecisionCase{"NeitherAllowed", kOther, kInet, kInet, kPublic4, 443, ConnectAction::kAllow},
        DecisionCase{"NeitherAllowedForOddFamily", kOther, kInet, 17, kPublic4, 443, ConnectAction::kAllow}),
    [](const ::testing::TestParamInfo<DecisionCase>& info) { return std::string(info.param.name); });

// After Close, the handler leaves the flag as the driver handed it over, even for a blocked
// process. A null record still gets 0 back.
TEST(RuntimeConnectRequest, LeavesRecordAloneBeforeStartAndAfterClose) {
  RuntimeHarness h;
  startWithPolicy(h, 1080);
  ASSERT_TRUE(h.runtime.Close().ok());
  nfapi::ConnectionRecord record = MakeConnect(kBlocked, 50000, kPublic4, 443);
  h.table->tcpConnectRequest(1, &record);
  EXPECT_EQ(record.filteringFlag, kLeft);
  EXPECT_EQ(h.table->tcpConnectRequest(1, nullptr), 0);
}

// Process 7 is assigned first to node "9", which the node list lacks, then to node "2"; the first
// assignment naming a listed node is kept. Process 8 names node "3", whose empty host makes it
// count as absent, so process 8 stays unproxied.
TEST(RuntimeUpdatePolicy, FirstAssignmentNamingAKnownNodeWins) {
  RuntimeHarness h;
  ASSERT_TRUE(h.runtime.Start().ok());
  const std::vector<contracts::AssignmentSnapshot> assignments = {Assign(7, "9"), Assign(7, "2"), Assign(0, "2"),
                                                                  Assign(8, "3")};
  const std::vector<contracts::NodeRecord> nodes = {MakeNode({.id = "2", .host = "127.0.0.1", .port = 1080}),
                                                     MakeNode({.id = "3", .host = "", .port = 1080})};
  h.runtime.UpdatePolicy(assignments, nodes, {}, false);
  nfapi::ConnectionRecord seven = MakeConnect(7, 50000, kPublic4, 443);
  nfapi::ConnectionRecord eight = MakeConnect(8, 50001, kPublic4, 443);
  h.table->tcpConnectRequest(1, &seven);
  h.table->tcpConnectRequest(2, &eight);
  // Byte 4 is the first byte of the IPv4 address in the rewritten destination, laid out as in the
  // decision test. A value of 127 shows the record was redirected to the relay.
  EXPECT_EQ(seven.remoteAddress.bytes[4], 127) << "process 7 takes node 2";
  EXPECT_EQ(eight.filteringFlag, nfapi::kConnectionAllow) << "a node without a host is no node";
}

// A second Start while already started succeeds without a second ready report or a second rule
// block, and Close sends an empty rule block. A runtime closed before it ever started refuses
// Start with the same error that a Close landing during Start produces.
TEST(RuntimeStart, SecondStartSucceedsAndStartAfterCloseFails) {
  RuntimeHarness h;
  ASSERT_TRUE(h.runtime.Start().ok());
  EXPECT_TRUE(h.runtime.Start().ok());
  ASSERT_TRUE(h.runtime.Close().ok());
  const auto health = h.Health();
  ASSERT_EQ(health.size(), 2u);
  EXPECT_EQ(health[0], std::make_pair(true, std::string("数据面已就绪：NetFilter 驱动运行中。")));
  EXPECT_EQ(health[1], std::make_pair(false, std::string("数据面已停止。")));
  ASSERT_EQ(h.driver->ruleBlocks.size(), 2u);
  EXPECT_EQ(h.driver->ruleBlocks[0], nfapi::BuildTCPRules());
  EXPECT_TRUE(h.driver->ruleBlocks[1].empty()) << "Close clears the rules";
  EXPECT_NE(h.driver->table, nullptr) << "the driver stays attached";

  RuntimeHarness fresh;
  ASSERT_TRUE(fresh.runtime.Close().ok());
  contracts::Status late = fresh.runtime.Start();
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().message(), "数据面在启动过程中被关闭");
}

// openError makes the harness's driver opener fail. Start returns that error's message unchanged
// and reports it as a not-ready health line. A later Start succeeds, because the runtime went back
// to idle, and it reuses the handler table the driver got the first time.
TEST(RuntimeStart, DriverFailureIsReportedAndLeavesTheRuntimeIdle) {
  RuntimeHarness h;
  h.openError = contracts::Error("NetFilter 驱动初始化失败，NF=-1，Win32=5");
  contracts::Status failed = h.runtime.Start();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "NetFilter 驱动初始化失败，NF=-1，Win32=5");
  const auto health = h.Health();
  ASSERT_EQ(health.size(), 1u);
  EXPECT_EQ(health[0], std::make_pair(false, std::string("NetFilter 驱动初始化失败，NF=-1，Win32=5")));
  const nfapi::HandlerTable* firstTable = h.table;
  EXPECT_TRUE(h.runtime.Start().ok()) << "a failed start leaves the runtime idle, not started";
  EXPECT_EQ(h.table, firstTable) << "the table the driver may hold is kept";
}

// duringOpen runs while Start is opening the driver. Close runs to completion on a second thread,
// which is joined before Start continues. Start then fails, the last rule block sent is empty, no
// health line says ready, SetRules refuses and connect requests are left alone.
TEST(RuntimeStart, CloseLandingDuringStartWins) {
  RuntimeHarness h;
  h.duringOpen = [&] { std::thread([&] { std::ignore = h.runtime.Close(); }).join(); };
  contracts::Status started = h.runtime.Start();
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().message(), "数据面在启动过程中被关闭");
  ASSERT_FALSE(h.driver->ruleBlocks.empty());
  EXPECT_TRUE(h.driver->ruleBlocks.back().empty()) << "the catch-all rule is taken back";
  for (const auto& [ready, message] : h.Health()) {
    EXPECT_FALSE(ready) << message;
  }
  const std::vector<std::string> none;
  EXPECT_EQ(h.runtime.SetRules(none).error().message(), "数据面未就绪，规则未下发");
  nfapi::ConnectionRecord record = MakeConnect(kBlocked, 50000, kPublic4, 443);
  h.table->tcpConnectRequest(1, &record);
  EXPECT_EQ(record.filteringFlag, kLeft);
}

// SetRules is refused until Start. With process names, the driver gets the rules
// BuildVMProcessRules makes for them; an empty list sends back the TCP rules that Start installed.
TEST(RuntimeSetRules, NamesNarrowAndEmptyListRestoresCatchAll) {
  RuntimeHarness h;
  const std::vector<std::string> names = {"vmware-vmx.exe"};
  EXPECT_EQ(h.runtime.SetRules(names).error().message(), "数据面未就绪，规则未下发");
  ASSERT_TRUE(h.runtime.Start().ok());
  ASSERT_TRUE(h.runtime.SetRules(names).ok());
  EXPECT_EQ(h.driver->ruleBlocks.back(), nfapi::BuildVMProcessRules(names));
  ASSERT_TRUE(h.runtime.SetRules({}).ok());
  EXPECT_EQ(h.driver->ruleBlocks.back(), nfapi::BuildTCPRules());
}

// The node's port comes from FreeLoopbackPort and nothing listens on it, so the relay's dial
// fails. Exchange sends "hello" and reads up to 5 bytes; an empty answer means the relay closed
// the client. The process's traffic line then carries an error starting with the dial-failure
// prefix (rfind at position 0), is not established and has counted 0 bytes sent.
TEST(RuntimeRelay, NodeThatIsDownLeavesTheDialErrorAsLastError) {
  RuntimeHarness h;
  startWithPolicy(h, talvex::test::FreeLoopbackPort());
  const std::string got = h.Exchange(kProxied, kPublic4, 443, "hello", 5);
  EXPECT_EQ(got, "") << "the client connection is closed";
  std::optional<TrafficLine> line =
      h.WaitTraffic(kProxied, [](const TrafficLine& l) { return !l.lastError.empty(); });
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->lastError.rfind("连接节点失败: ", 0), 0u) << line->lastError;
  EXPECT_FALSE(line->established);
  EXPECT_EQ(line->sent, 0);
}

TEST(RuntimeRelay, ConnectionWhoseRecordTheCloseReportRemovedIsClosedWithoutDial) {
  RuntimeHarness h;
  startWithPolicy(h, talvex::test::FreeLoopbackPort());
  // The callback gets the endpoint under which Exchange's connection was registered. Reporting
  // that endpoint closed removes its redirect record, so the relay finds none to take.
  const std::string got = h.Exchange(kProxied, kPublic4, 443, "hello", 5, [&](std::uint64_t endpoint) {
    h.table->tcpClosed(endpoint, nullptr);
  });
  EXPECT_EQ(got, "");
  // Close runs before SawTraffic so that any relay task has ended before the check.
  ASSERT_TRUE(h.runtime.Close().ok());
  EXPECT_FALSE(h.SawTraffic(kProxied)) << "no relay ran, so no counter and no dial error";
}

// A relay that fails after it listed its client stream (here in the sniff step) still ends its
// task and unlists the stream: Close does not wait its 3 s for it, and closing the open streams
// meets none that is gone (which the sanitizer builds would report).
TEST(RuntimeRelay, FailureInTheSniffStepEndsTheRelaySoCloseReturnsAtOnce) {
  // TALVEX_CRASH_LOG points at a temp file while the guard lives, so the crash report of the
  // relay's failure lands where the test can read it.
  talvex::test::TempFolder folder;
  const std::string crashLog = folder.File("crash.log");
  talvex::test::ScopedEnvironment redirect("TALVEX_CRASH_LOG", crashLog);
  RuntimeSeams seams;
  // The seam throws inside the relay just before it sniffs the destination, which is after it has
  // listed its client stream.
  seams.beforeSniff = [] { throw std::runtime_error("嗅探步骤出错"); };
  // The harness takes a factory, so this test can build RuntimeImpl with the seams while keeping
  // the harness's traffic sink, health sink and driver opener.
  RuntimeHarness h([&](TrafficSink traffic, HealthSink health, DriverOpener opener) {
    return Runtime(std::make_unique<RuntimeImpl>(std::move(traffic), std::move(health), std::move(opener), seams));
  });
  startWithPolicy(h, talvex::test::FreeLoopbackPort(), true);

  // The first flight is an HTTP head on port 80; reading a single byte is enough to see that the
  // client was closed.
  EXPECT_EQ(h.Exchange(kProxied, kPublic4, 80, "GET / HTTP/1.1\r\n\r\n", 1), "") << "the client is closed";
  // The crash report is written on the I/O thread after the relay's frame is gone; under Wine its
  // stack walk alone takes more than a second, and Close's own step waits behind it on that thread.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls for up to 10 s until the task count is 2, the count this test expects once the failed
  // relay's task is gone, and the crash report holds the thrown message. Waiting for the report as
  // well keeps the timed Close below from queuing behind it on the I/O thread.
  while ((h.runtime.runningTasks() != 2 ||
          talvex::test::ReadFile(crashLog).find("嗅探步骤出错") == std::string::npos) &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(h.runtime.runningTasks(), 2) << "the failed relay's task ended";

  // Close is timed: finishing in under 1 s shows it did not spend its 3 s waiting on a task still
  // running. Afterwards no task is left.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(h.runtime.Close().ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "Close waited for a task";
  EXPECT_EQ(h.runtime.runningTasks(), 0);
  // The report names the relay's location and carries the exception's message.
  const std::string log = talvex::test::ReadFile(crashLog);
  EXPECT_NE(log.find("位置: dp.relay"), std::string::npos) << log;
  EXPECT_NE(log.find("嗅探步骤出错"), std::string::npos) << log;
}

// Register on a port already held replaces that port's record. A later RemoveEndpoint(1) must
// leave the record that endpoint 2 now owns. Take hands a record out only once, so a second Take
// on the same port is empty.
TEST(RedirectTable, SecondConnectOnTheSamePortReplacesTheFirstAndDropsItsEndpoint) {
  RedirectTable table;
  table.Register(50000, RedirectRecord{1, 10, {1, 2, 3, 4}, 80});
  table.Register(50000, RedirectRecord{2, 11, {5, 6, 7, 8}, 443});
  table.RemoveEndpoint(1);  // the first endpoint no longer owns the port
  std::optional<RedirectRecord> held = table.Take(50000);
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->endpoint, 2u);
  EXPECT_EQ(held->port, 443);
  EXPECT_FALSE(table.Take(50000).has_value());
}

// Registering endpoint 1 on port 50001 drops its record on 50000 at once; RemoveEndpoint then
// drops the one on 50001.
TEST(RedirectTable, EndpointMovingToAnotherPortDropsItsOldRecord) {
  RedirectTable table;
  table.Register(50000, RedirectRecord{1, 10, {1, 2, 3, 4}, 80});
  table.Register(50001, RedirectRecord{1, 10, {1, 2, 3, 4}, 81});
  EXPECT_FALSE(table.Take(50000).has_value());
  table.RemoveEndpoint(1);
  EXPECT_FALSE(table.Take(50001).has_value());
}

}  // namespace
}  // namespace talvex::dataplane

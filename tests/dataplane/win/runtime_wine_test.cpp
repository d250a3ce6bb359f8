// The relay runtime end to end on Windows: the real driver binding brings the embedded stand-in up,
// the test plays a process's connect on it, and the bytes reach a loopback echo server through the
// real nodes that scripts/with-test-nodes.sh started on the host (microsocks, ss-server).
//
// The cases share one runtime and run in the order written, the last one closing it: the driver
// keeps the runtime's handler table until the process ends (see runtime.hpp), so a test binary
// brings the driver up once.
#include "dataplane/runtime.hpp"

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio/error.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "dataplane/relay_client.hpp"
#include "dataplane/traffic_recorder.hpp"
#include "nfapi/assets.hpp"
#include "nfapi/driver_files.hpp"
#include "nfapi/ensure_driver.hpp"
#include "nfapi/load.hpp"
#include "nfapi/win/standin_control.hpp"
#include "nfapi/win/test_host.hpp"
#include "support/echo_server.hpp"
#include "support/missing_peer.hpp"
#include "support/node_record.hpp"
#include "support/run_coro.hpp"

namespace talvex::dataplane {
namespace {

using asio::ip::tcp;
using nfapi::SocketAddress;
using nfapi::StandinControl;
using test::TrafficLine;
namespace standin = nfapi::standin;

constexpr char16_t kGameImage[] = u"C:\\Games\\game.exe";
constexpr std::chrono::seconds kExchangeLimit{15};

std::optional<int> envPort(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || *value == '\0') {
    return std::nullopt;
  }
  return std::atoi(value);
}

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The runtime, its sinks' records and the stand-in it runs on, made at first use and never
// destroyed: the driver calls the handler table until the process ends. The recorder is a base so
// that it is built before the runtime that reports to it.
class Shared : public test::TrafficRecorder {
 public:
  Shared()
      : runtime_(AsTrafficSink(), AsHealthSink(), [this](const nfapi::HandlerTable* table) {
          return nfapi::EnsureDriver(table, host_.host(), nfapi::EmbeddedAssets());
        }) {
    // Loaded and reset before the runtime attaches its table, which a reset would forget. The DLL
    // stays loaded from here on, so the binding's own load finds this very copy.
    contracts::Result<std::unique_ptr<nfapi::API>> keeper = nfapi::Load(host_.host(), nfapi::EmbeddedAssets());
    if (!keeper.ok()) {
      started = keeper.error();
      return;
    }
    keeper_ = std::move(keeper).value();
    standin_ = std::make_unique<StandinControl>(keeper_->DLLPath());
    started = runtime_.Start();
  }

  static Shared& get() {
    static Shared* shared = new Shared();
    return *shared;
  }

  contracts::Status started;
  Runtime& runtime() { return runtime_; }
  StandinControl& standin() { return *standin_; }
  std::uint16_t echoPort() const { return echo_.port(); }

 private:
  // Before the runtime, which calls into the host.
  nfapi::TestHost host_;
  talvex::test::EchoServer echo_;
  std::unique_ptr<nfapi::API> keeper_;
  std::unique_ptr<StandinControl> standin_;
  Runtime runtime_;
};

// Every case runs on the shared runtime and fails at once when it could not start.
class RuntimeOverStandin : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(s.started.ok()) << "Start: " << s.started.error().message(); }

  Shared& s = Shared::get();
};

std::uint16_t portOf(const SocketAddress& address) {
  return static_cast<std::uint16_t>((address.bytes[2] << 8) | address.bytes[3]);
}

bool sameAddress(const SocketAddress& a, const SocketAddress& b) {
  return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

// A public-looking destination nobody dials: with remote DNS on, the request's Host header names
// the real target, and the node goes there instead.
const SocketAddress kPublicTarget = nfapi::ipv4Address(93, 184, 216, 34, 80);

std::string httpRequestTo(std::uint16_t port) {
  return "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

contracts::NodeRecord makeNode(std::string id, int port, std::string user = {}, std::string password = {},
                               std::string method = {}) {
  const std::string protocol = method.empty() ? "" : "shadowsocks";
  contracts::NodeRecord node = talvex::test::MakeNode({.id = std::move(id), .host = "127.0.0.1", .port = port,
                                               .username = std::move(user), .password = std::move(password),
                                               .protocol = protocol, .method = std::move(method)});
  return node;
}

contracts::AssignmentSnapshot assign(std::int32_t pid, std::string nodeID) {
  contracts::AssignmentSnapshot assignment;
  assignment.Process.ProcessID = pid;
  assignment.NodeID = std::move(nodeID);
  return assignment;
}

// A loopback port that nothing listens on a moment later.
std::uint16_t closedPort() {
  asio::io_context io;
  tcp::acceptor probe(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return probe.local_endpoint().port();
}

struct Exchange {
  standin::Verdict verdict = standin::kVerdictNotAttached;
  SocketAddress remote{};    // where the connect went after the handler
  std::string echoed;        // what the client read back
  asio::error_code endedBy;  // how the client's read ended
};

// Connects as process `pid` the way a captured process does, the connect announced to the stand-in
// (see relay_client.hpp). Runs `afterAnnounce` with the endpoint before connecting, when the
// connect was redirected, sends `request` and reads until `expect` bytes came or the relay closed.
Exchange connectAs(Shared& s, std::uint32_t pid, const SocketAddress& target, const std::string& request,
                   std::size_t expect, const std::function<void(std::uint64_t)>& afterAnnounce = {}) {
  // Filled as the exchange goes, so a relay that never answers still leaves the verdict behind.
  Exchange result;
  auto announce = [&](std::uint16_t localPort) -> std::optional<std::uint16_t> {
    std::uint64_t endpoint = 0;
    result.verdict = s.standin().announceConnect(pid, kGameImage, nfapi::ipv4Address(127, 0, 0, 1, localPort),
                                                 target, &result.remote, &endpoint);
    if (result.verdict != standin::kVerdictRedirected) {
      return std::nullopt;
    }
    if (afterAnnounce) {
      afterAnnounce(endpoint);
    }
    return portOf(result.remote);
  };
  try {
    test::RelayAnswer answer =
        talvex::test::RunCoro(test::ExchangeThroughRelay(announce, request, expect), kExchangeLimit);
    result.echoed = std::move(answer.answer);
    result.endedBy = answer.endedBy;
  } catch (const std::runtime_error&) {
    result.endedBy = asio::error::timed_out;  // nothing came back, and the relay kept the connection
  }
  return result;
}

TEST_F(RuntimeOverStandin, StartBringsTheDriverUpWithTheCatchAllRule) {
  const std::vector<std::pair<bool, std::string>> health = s.Health();
  ASSERT_FALSE(health.empty());
  EXPECT_EQ(health.front(), std::make_pair(true, std::string("数据面已就绪：NetFilter 驱动运行中。")));
  EXPECT_EQ(s.standin().calls("nf_registerDriverEx"), 1);
  EXPECT_EQ(s.standin().calls("nf_init"), 1);
  EXPECT_EQ(s.standin().rules(), 1) << "the catch-all rule";
  EXPECT_NE(s.runtime().port(), 0);
}

struct NodeCase {
  std::string name;
  contracts::NodeRecord node;
};

// The nodes the wrapper started; each gets a process of its own.
std::vector<NodeCase> startedNodes() {
  std::vector<NodeCase> nodes;
  if (std::optional<int> port = envPort("TALVEX_TEST_SOCKS_PORT")) {
    nodes.push_back({"microsocks", makeNode("1", *port)});
  }
  if (std::optional<int> port = envPort("TALVEX_TEST_SOCKS_AUTH_PORT")) {
    nodes.push_back({"microsocks with credentials",
                     makeNode("2", *port, env("TALVEX_TEST_SOCKS_USER"), env("TALVEX_TEST_SOCKS_PASSWORD"))});
  }
  std::istringstream methods(env("TALVEX_TEST_SS_METHODS"));
  for (std::string method; methods >> method;) {
    std::string variable = "TALVEX_TEST_SS_";
    for (char c : method) {
      variable += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (std::optional<int> port = envPort(variable + "_PORT")) {
      nodes.push_back({"ss-server " + method,
                       makeNode(std::to_string(10 + nodes.size()), *port, "", env("TALVEX_TEST_SS_PASSWORD"), method)});
    }
  }
  return nodes;
}

TEST_F(RuntimeOverStandin, RedirectedConnectReachesTheEchoServerThroughEachNodeAndIsCountedPerProcess) {
  const std::vector<NodeCase> nodes = startedNodes();
  if (nodes.empty()) {
    TALVEX_SKIP_MISSING_PEER("microsocks and ss-server") << " (scripts/with-test-nodes.sh starts them around this run)";
  }
  std::vector<contracts::AssignmentSnapshot> assignments;
  std::vector<contracts::NodeRecord> records;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    assignments.push_back(assign(static_cast<std::int32_t>(1000 + i), nodes[i].node.ID));
    records.push_back(nodes[i].node);
  }
  s.runtime().UpdatePolicy(assignments, records, {}, true);
  const std::string request = httpRequestTo(s.echoPort());
  const auto size = static_cast<std::int64_t>(request.size());

  for (std::size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(nodes[i].name);
    const auto pid = static_cast<std::int32_t>(1000 + i);
    const Exchange got = connectAs(s, static_cast<std::uint32_t>(pid), kPublicTarget, request, request.size());
    ASSERT_EQ(got.verdict, standin::kVerdictRedirected);
    EXPECT_TRUE(sameAddress(got.remote, nfapi::ipv4Address(127, 0, 0, 1, s.runtime().port())))
        << "rewritten to the relay's listener";
    EXPECT_EQ(got.echoed, request) << "read ended by: " << got.endedBy.message();
    const std::optional<TrafficLine> line = s.WaitTraffic(
        pid, [&](const TrafficLine& l) { return l.established && l.sent == size && l.received == size; });
    ASSERT_TRUE(line.has_value()) << "no traffic reported";
    EXPECT_TRUE(line->established);
    EXPECT_EQ(line->sent, size);
    EXPECT_EQ(line->received, size);
    EXPECT_EQ(line->lastError, "");
  }
}

TEST_F(RuntimeOverStandin, BlockedProcessIsRefusedAndTheRestGoDirect) {
  constexpr std::int32_t kProxied = 2001;
  constexpr std::int32_t kBlocked = 2002;
  constexpr std::int32_t kNeither = 2003;
  const std::vector<contracts::AssignmentSnapshot> assignments = {assign(kProxied, "1")};
  const std::vector<contracts::NodeRecord> records = {makeNode("1", closedPort())};
  const std::vector<std::int32_t> blocked = {kBlocked};
  s.runtime().UpdatePolicy(assignments, records, blocked, true);

  struct Case {
    const char* name;
    std::int32_t pid;
    SocketAddress target;
    standin::Verdict verdict;
  };
  const Case cases[] = {
      {"blocked process", kBlocked, kPublicTarget, standin::kVerdictBlocked},
      {"process in neither set", kNeither, kPublicTarget, standin::kVerdictAllowed},
      {"proxied process to a private address", kProxied, nfapi::ipv4Address(192, 168, 1, 10, 80),
       standin::kVerdictAllowed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Exchange got = connectAs(s, static_cast<std::uint32_t>(c.pid), c.target, "", 0);
    EXPECT_EQ(got.verdict, c.verdict);
    EXPECT_TRUE(sameAddress(got.remote, c.target)) << "the address is left as it was";
  }
}

TEST_F(RuntimeOverStandin, ConnectWhoseCloseWasAnnouncedIsClosedWithoutDial) {
  const std::optional<int> socks = envPort("TALVEX_TEST_SOCKS_PORT");
  if (!socks) TALVEX_SKIP_MISSING_PEER("microsocks") << " (scripts/with-test-nodes.sh starts it around this run)";
  constexpr std::int32_t kPid = 3001;
  const std::vector<contracts::AssignmentSnapshot> assignments = {assign(kPid, "1")};
  const std::vector<contracts::NodeRecord> records = {makeNode("1", *socks)};
  s.runtime().UpdatePolicy(assignments, records, {}, true);
  // The request names this listener; a relay that dialled would have the node connect to it.
  asio::io_context io;
  tcp::acceptor witness(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  witness.non_blocking(true);
  int closeResult = -1;

  const Exchange got = connectAs(s, kPid, kPublicTarget, httpRequestTo(witness.local_endpoint().port()), 1,
                                 [&](std::uint64_t endpoint) { closeResult = s.standin().announceClose(endpoint); });

  ASSERT_EQ(got.verdict, standin::kVerdictRedirected);
  EXPECT_EQ(closeResult, 0);
  EXPECT_EQ(got.echoed, "");
  EXPECT_TRUE(got.endedBy == asio::error::eof || got.endedBy == asio::error::connection_reset)
      << "the relay closed the client: " << got.endedBy.message();
  // One traffic period and then some: a relay that ran would have reported its process by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  asio::error_code accepted;
  tcp::socket stray(io);
  witness.accept(stray, accepted);
  EXPECT_EQ(accepted, asio::error::would_block) << "nothing reached the target";
  EXPECT_FALSE(s.SawTraffic(kPid)) << "no relay ran, so no counter and no dial error";
}

TEST_F(RuntimeOverStandin, NodeThatIsDownLeavesTheDialErrorAsLastError) {
  constexpr std::int32_t kPid = 4001;
  const std::vector<contracts::AssignmentSnapshot> assignments = {assign(kPid, "1")};
  const std::vector<contracts::NodeRecord> records = {makeNode("1", closedPort())};
  s.runtime().UpdatePolicy(assignments, records, {}, true);

  const Exchange got = connectAs(s, kPid, kPublicTarget, httpRequestTo(s.echoPort()), 1);

  ASSERT_EQ(got.verdict, standin::kVerdictRedirected);
  EXPECT_EQ(got.echoed, "") << "the client connection is closed";
  const std::optional<TrafficLine> line =
      s.WaitTraffic(kPid, [](const TrafficLine& l) { return !l.lastError.empty(); });
  ASSERT_TRUE(line.has_value()) << "no traffic reported";
  EXPECT_EQ(line->lastError.rfind("连接节点失败: ", 0), 0u) << line->lastError;
  EXPECT_FALSE(line->established);
  EXPECT_EQ(line->sent, 0);
}

TEST_F(RuntimeOverStandin, SetRulesNarrowsToTheNamedProcessesAndAnEmptyListRestoresTheCatchAll) {
  constexpr std::uint32_t kPid = 5001;  // in neither set: an indicated connect of it is allowed
  s.runtime().UpdatePolicy({}, {}, {}, true);
  SocketAddress remote{};
  std::uint64_t endpoint = 0;
  const SocketAddress local = nfapi::ipv4Address(127, 0, 0, 1, 50001);

  const std::vector<std::string> names = {"vmware-vmx.exe", "VBoxHeadless.exe"};
  ASSERT_TRUE(s.runtime().SetRules(names).ok());
  EXPECT_EQ(s.standin().rules(), 2);
  EXPECT_EQ(s.standin().announceConnect(kPid, kGameImage, local, kPublicTarget, &remote, &endpoint),
            standin::kVerdictNotIndicated);
  EXPECT_EQ(s.standin().announceConnect(kPid, u"C:\\VM\\vmware-vmx.exe", local, kPublicTarget, &remote, &endpoint),
            standin::kVerdictAllowed);

  ASSERT_TRUE(s.runtime().SetRules({}).ok());
  EXPECT_EQ(s.standin().rules(), 1);
  EXPECT_EQ(s.standin().announceConnect(kPid, kGameImage, local, kPublicTarget, &remote, &endpoint),
            standin::kVerdictAllowed);
}

// Last: the shared runtime does not come back.
TEST_F(RuntimeOverStandin, CloseClearsTheRulesAndReportsStopped) {

  ASSERT_TRUE(s.runtime().Close().ok());

  EXPECT_EQ(s.standin().rules(), 0);
  EXPECT_EQ(s.standin().calls("nf_free"), 0) << "the attachment ends with the process";
  ASSERT_FALSE(s.Health().empty());
  EXPECT_EQ(s.Health().back(), std::make_pair(false, std::string("数据面已停止。")));
  const contracts::Status rules = s.runtime().SetRules({});
  ASSERT_FALSE(rules.ok());
  EXPECT_EQ(rules.error().message(), "数据面未就绪，规则未下发");
}


// A build without the vendor's files, started as on a user's machine (no test variable): the start
// fails, and the health note, which the status page shows, says why nothing is proxied.
TEST(RuntimeInAStandinBuild, StartFailsAndTheHealthNoteSaysTheDriverFilesAreMissing) {
  if (nfapi::HasVendorDriverFiles()) {
    GTEST_SKIP() << "this build carries the vendor's driver files";
  }
  nfapi::TestHost host;
  host.environment.erase(std::string(nfapi::kStandinDriverVariable));
  test::TrafficRecorder recorder;
  Runtime runtime(recorder.AsTrafficSink(), recorder.AsHealthSink(), [&host](const nfapi::HandlerTable* table) {
    return nfapi::EnsureDriver(table, host.host(), nfapi::EmbeddedAssets());
  });
  const std::string refusal = "此版本未内置数据面驱动文件，无法接管流量（请用含驱动文件的版本）";

  const contracts::Status started = runtime.Start();

  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().message(), refusal);
  EXPECT_EQ(recorder.Health(), (std::vector<std::pair<bool, std::string>>{{false, refusal}}));
  EXPECT_EQ(host.resets, 0);
}

}  // namespace
}  // namespace talvex::dataplane

// The route table: which guests have an exit, the shared-exit fall-back, and the log of guests
// whose TCP has none.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "diag_names.hpp"
#include "gateway_harness.hpp"
#include "packet_builder.hpp"

namespace talvex::vmgw {
namespace {

using testing::nodeAt;

struct RouteCase {
  const char* name;
  std::vector<Route> routes;
  std::string guest;
  std::optional<std::string> wantID;  // the route's node ID, or none found
};

// Both routes share one exit except for the node ID, and change then alters the second. The guest
// tested, .12, has neither route's address, so only the shared-exit fall-back can find it.
std::vector<Route> sameExitBut(void (*change)(dataplane::NodeConfig&)) {
  Route a{"192.168.170.10", nodeAt("127.0.0.2", 1080, "a")};
  Route b{"192.168.170.11", nodeAt("127.0.0.2", 1080, "b")};
  change(b.Node);
  return {a, b};
}

// The fall-back needs host, port, user, password, method and protocol all equal; it returns the
// first route's ID. Routes with an empty VM IP, empty host or port 0 are ignored, and a later
// route for the same guest wins.
std::vector<RouteCase> routeCases() {
  return {
      {"OwnRoute", testing::twoExits(), "192.168.170.11", "n1"},
      {"EmptyTable", {}, "192.168.170.12", std::nullopt},
      {"AllEqualButIDs", sameExitBut([](dataplane::NodeConfig&) {}), "192.168.170.12", "a"},
      {"OtherHost", sameExitBut([](dataplane::NodeConfig& n) { n.Host = "127.0.0.3"; }), "192.168.170.12", std::nullopt},
      {"OtherPort", sameExitBut([](dataplane::NodeConfig& n) { n.Port = 1081; }), "192.168.170.12", std::nullopt},
      {"OtherUser", sameExitBut([](dataplane::NodeConfig& n) { n.Username = "v"; }), "192.168.170.12", std::nullopt},
      {"OtherPassword", sameExitBut([](dataplane::NodeConfig& n) { n.Password = "q"; }), "192.168.170.12", std::nullopt},
      {"OtherMethod", sameExitBut([](dataplane::NodeConfig& n) { n.Method = "aes-256-gcm"; }), "192.168.170.12",
       std::nullopt},
      {"OtherProtocol", sameExitBut([](dataplane::NodeConfig& n) { n.Protocol = "shadowsocks"; }), "192.168.170.12",
       std::nullopt},
      {"EmptyVMIPLeftOut", {Route{"", nodeAt("127.0.0.2", 1080)}}, "192.168.170.12", std::nullopt},
      {"EmptyHostLeftOut", {Route{"192.168.170.12", nodeAt("", 1080)}}, "192.168.170.12", std::nullopt},
      {"PortZeroLeftOut", {Route{"192.168.170.12", nodeAt("127.0.0.2", 0)}}, "192.168.170.12", std::nullopt},
      {"LaterRouteReplaces",
       {Route{"192.168.170.12", nodeAt("127.0.0.2", 1080, "old")}, Route{"192.168.170.12", nodeAt("127.0.0.3", 1080, "new")}},
       "192.168.170.12", "new"},
  };
}

class RouteFor : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouteFor, FindsTheGuestsExit) {
  const RouteCase& c = GetParam();
  testing::GatewayHarness h(c.routes);
  const std::optional<Route> route = h.gateway->routeFor(c.guest);
  // Whether a route is found must match whether an ID is expected, before the ID itself is
  // compared.
  ASSERT_EQ(route.has_value(), c.wantID.has_value());
  if (route) {
    EXPECT_EQ(route->Node.ID, *c.wantID);
  }

  // onPacket follows it: a guest SYN is redirected when there is an exit, else dropped and logged.
  const std::optional<IPv4> guest = parseIPv4Text(c.guest);
  // Every guest text in the table parses, so the dereference below is defined.
  testing::TCPSpec s;
  s.src = *guest;
  s.dst = testing::kOutside;
  s.srcPort = 40000;
  s.dstPort = 443;
  h.feed(testing::tcpPacket(s));
  // A found exit gives one redirect; no exit gives one tcpNoNode, one log line and no redirect.
  EXPECT_EQ(h.gateway->diag.tcpRedirect.load(), c.wantID ? 1 : 0);
  EXPECT_EQ(h.gateway->diag.tcpNoNode.load(), c.wantID ? 0 : 1);
  EXPECT_EQ(h.lines().size(), c.wantID ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Tables, RouteFor, ::testing::ValuesIn(routeCases()),
                         [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

// The source is kUnrouted, which has no route in the default harness; the expected log text shows
// it as 192.168.170.12.
testing::TCPSpec unroutedSyn(std::uint16_t srcPort, std::uint16_t dstPort, IPv4 dst = testing::kOutside) {
  testing::TCPSpec s;
  s.src = testing::kUnrouted;
  s.dst = dst;
  s.srcPort = srcPort;
  s.dstPort = dstPort;
  return s;
}

// The 50 SYNs differ only in source port. The log is keyed by guest, destination address and
// destination port, so they share one line while the counter counts each.
TEST(UnroutedTCP, RetriesOfOneFlowLogOneLine) {
  testing::GatewayHarness h;
  for (std::uint16_t i = 0; i < 50; ++i) h.feed(testing::tcpPacket(unroutedSyn(static_cast<std::uint16_t>(40000 + i), 443)));
  EXPECT_EQ(h.gateway->diag.tcpNoNode.load(), 50);
  EXPECT_THAT(h.lines(), ::testing::ElementsAre(
                             "虚拟机网关：VM 192.168.170.12 → 127.0.0.80:443 的 TCP 已捕获，但没有可用出口节点，已丢弃"));
  // Dropped packets are not reinjected, so nothing is sent.
  EXPECT_TRUE(h.sent().empty());
}

// The fourth SYN repeats the second's destination with a new source port, so it adds no line:
// three flows give 3 lines.
TEST(UnroutedTCP, AnotherPortOrDestinationLogsAgain) {
  testing::GatewayHarness h;
  h.feed(testing::tcpPacket(unroutedSyn(40000, 443)));
  h.feed(testing::tcpPacket(unroutedSyn(40001, 80)));
  h.feed(testing::tcpPacket(unroutedSyn(40002, 443, IPv4{127, 0, 0, 81})));
  h.feed(testing::tcpPacket(unroutedSyn(40003, 80)));
  EXPECT_EQ(h.lines().size(), 3u);
  EXPECT_EQ(h.lines()[1], "虚拟机网关：VM 192.168.170.12 → 127.0.0.80:80 的 TCP 已捕获，但没有可用出口节点，已丢弃");
}

TEST(UnroutedTCP, AfterAPruneTheFlowLogsAgain) {
  testing::GatewayHarness h;
  h.feed(testing::tcpPacket(unroutedSyn(40000, 443)));
  // Pruning with kNATMaxIdle also forgets the logged unrouted flow, so the same SYN is logged
  // again.
  h.gateway->pruneNAT(kNATMaxIdle);
  h.feed(testing::tcpPacket(unroutedSyn(40000, 443)));
  EXPECT_EQ(h.lines().size(), 2u);
}

TEST(UnroutedTCP, RememberedFlowsStayBounded) {
  testing::GatewayHarness h;
  // Destination ports 1 to 5000 make 5000 distinct flows.
  for (int i = 0; i < 5000; ++i) h.feed(testing::tcpPacket(unroutedSyn(40000, static_cast<std::uint16_t>(1 + i))));
  EXPECT_EQ(h.lines().size(), 5000u) << "every new flow is logged";
  EXPECT_EQ(h.gateway->diag.tcpNoNode.load(), 5000);
  // The set started over at 4,096; the flows remembered since are still known, the early ones not.
  h.feed(testing::tcpPacket(unroutedSyn(40000, 5000)));
  EXPECT_EQ(h.lines().size(), 5000u);
  h.feed(testing::tcpPacket(unroutedSyn(40000, 1)));
  EXPECT_EQ(h.lines().size(), 5001u);
}

}  // namespace
}  // namespace talvex::vmgw

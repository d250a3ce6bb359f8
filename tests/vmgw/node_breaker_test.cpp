// The relay's per-node breaker: eight failures in a row open it for 15 s; a success resets the
// count; nodes are told apart by their exit; nodes no longer routed are forgotten.
#include "vmgw/node_breaker.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace talvex::vmgw {
namespace {

dataplane::NodeConfig breakerNode(std::string host, int port = 1080) {
  dataplane::NodeConfig n;
  n.ID = "n-" + host;
  n.Host = std::move(host);
  n.Port = port;
  n.Username = "u";
  n.Password = "secret";
  return n;
}

class BreakerClock {
 public:
  UnixSecondsClock clock() {
    return [this] { return now; };
  }
  std::int64_t now = 1'700'000'000;
};

struct BreakerStreakCase {
  const char* name;
  std::string dials;  // 'F' a failed dial, 'S' a successful one, in order
  bool open;          // the breaker afterwards
  int opened;         // failures that opened it
};

TEST(NodeBreaker, EightFailuresInARowOpenIt) {
  const BreakerStreakCase cases[] = {
      {"8 failures", "FFFFFFFF", true, 1},
      {"7 failures", "FFFFFFF", false, 0},
      {"7, a success, 7", "FFFFFFFSFFFFFFF", false, 0},
      {"7, a success, 8", "FFFFFFFSFFFFFFFF", true, 1},
      {"a success first", "SFFFFFFFF", true, 1},
      {"8 failures, then 7 more: the count started again", "FFFFFFFFFFFFFFF", true, 1},
      {"16 failures open it twice", "FFFFFFFFFFFFFFFF", true, 2},
  };
  for (const BreakerStreakCase& c : cases) {
    BreakerClock t;
    nodeBreaker breaker(t.clock());
    const dataplane::NodeConfig n = breakerNode("127.0.0.2");
    int opened = 0;
    for (char dial : c.dials) {
      if (dial == 'S') {
        breaker.succeeded(n);
      } else if (breaker.failed(n)) {
        ++opened;
      }
    }
    EXPECT_EQ(breaker.open(n), c.open) << c.name;
    EXPECT_EQ(opened, c.opened) << c.name;
  }
}

TEST(NodeBreaker, StaysOpenFor15WholeSeconds) {
  struct Case {
    std::int64_t after;
    bool open;
  };
  const Case cases[] = {{0, true}, {14, true}, {15, false}, {60, false}};
  for (const Case& c : cases) {
    BreakerClock t;
    nodeBreaker breaker(t.clock());
    const dataplane::NodeConfig n = breakerNode("127.0.0.2");
    for (int i = 0; i < 8; ++i) (void)breaker.failed(n);
    t.now += c.after;
    EXPECT_EQ(breaker.open(n), c.open) << c.after;
  }
}

TEST(NodeBreaker, AnotherNodeIsUnaffected) {
  BreakerClock t;
  nodeBreaker breaker(t.clock());
  const dataplane::NodeConfig dead = breakerNode("127.0.0.2");
  for (int i = 0; i < 8; ++i) (void)breaker.failed(dead);
  ASSERT_TRUE(breaker.open(dead));

  dataplane::NodeConfig otherPort = dead;
  otherPort.Port = 1081;
  dataplane::NodeConfig otherUser = dead;
  otherUser.Username = "v";
  dataplane::NodeConfig otherMethod = dead;
  otherMethod.Method = "aes-128-gcm";
  dataplane::NodeConfig otherProtocol = dead;
  otherProtocol.Protocol = "shadowsocks";
  const dataplane::NodeConfig others[] = {breakerNode("127.0.0.3"), otherPort, otherUser, otherMethod, otherProtocol};
  for (const dataplane::NodeConfig& other : others) {
    EXPECT_FALSE(breaker.open(other)) << other.Host << ":" << other.Port << " " << other.Username << " "
                                      << other.Method << " " << other.Protocol;
  }
  // The same exit under another ID and password is the same node.
  dataplane::NodeConfig sameExit = dead;
  sameExit.ID = "copy";
  sameExit.Password = "other";
  EXPECT_TRUE(breaker.open(sameExit));
}

TEST(NodeBreaker, PruneForgetsNodesNoLongerRouted) {
  BreakerClock t;
  nodeBreaker breaker(t.clock());
  const dataplane::NodeConfig a = breakerNode("127.0.0.2");
  const dataplane::NodeConfig b = breakerNode("127.0.0.3");
  for (int i = 0; i < 8; ++i) (void)breaker.failed(a);
  for (int i = 0; i < 7; ++i) (void)breaker.failed(b);
  ASSERT_EQ(breaker.size(), 2u);
  const std::vector<dataplane::NodeConfig> routed = {b};
  breaker.prune(routed);
  EXPECT_EQ(breaker.size(), 1u);
  EXPECT_FALSE(breaker.open(a));  // forgotten: a route naming it again starts closed
  EXPECT_TRUE(breaker.failed(b));  // b kept its seven
}

TEST(NodeBreaker, LogsTheOpeningWith8And15s) {
  EXPECT_EQ(breakerOpenLine(), "经节点连续失败 8 次，熔断 15s（冷却后自动重试）");
}

}  // namespace
}  // namespace talvex::vmgw

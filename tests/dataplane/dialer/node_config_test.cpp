// The relay's node view taken from a stored record, and which records it can dial.
#include "dataplane/dialer/node_config.hpp"

#include <gtest/gtest.h>

#include "contracts/models.hpp"

namespace talvex::dataplane {
namespace {

// Every field of the node view gets a distinct value, so a dropped or swapped field shows up in
// the comparison.
contracts::NodeRecord record(std::string host, int port) {
  contracts::NodeRecord r = contracts::NewNodeRecord();
  r.ID = "7";
  r.Host = std::move(host);
  r.Port = port;
  r.Username = "alice";
  r.Password = "s3cret";
  r.Method = "aes-256-gcm";
  r.Protocol = "shadowsocks";
  r.Region = "JP";  // not part of the node view
  return r;
}

TEST(NodeConfigFromRecord, CopiesAllSevenFields) {
  auto [config, usable] = NodeConfigFromRecord(record("node.example", 8388));
  EXPECT_TRUE(usable);
  // Region was set on the record, but NodeConfig has only these seven fields, so it is not carried
  // over.
  EXPECT_EQ(config, (NodeConfig{"7", "node.example", 8388, "alice", "s3cret", "aes-256-gcm", "shadowsocks"}));
}

TEST(NodeConfigFromRecord, IsUsableOnlyWithAHostAndAPortInRange) {
  struct Case {
    const char* host;
    int port;
    bool usable;
  };
  // Ports 1 and 65535 are the edges of the usable range, while 0, 65536 and -1 fall just outside
  // it. An empty host is unusable even with a valid port.
  const Case cases[] = {
      {"node.example", 1, true}, {"node.example", 65535, true}, {"node.example", 0, false},
      {"node.example", 65536, false}, {"node.example", -1, false}, {"", 1080, false},
  };
  for (const Case& c : cases) {
    auto [config, usable] = NodeConfigFromRecord(record(c.host, c.port));
    EXPECT_EQ(usable, c.usable) << c.host << ":" << c.port;
    EXPECT_EQ(config.Port, c.port) << "the config is filled even when it cannot be dialled";
  }
}

}  // namespace
}  // namespace talvex::dataplane

// Clearing stale results at start and the results of changed nodes.
#include "probe/result_reset.hpp"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "probe/endpoint.hpp"
#include "support/node_record.hpp"

namespace talvex::probe {
namespace {

// contracts::Time counts Unix nanoseconds; secondsBeforeNow drops kNow's second field, 8 * 3600.
constexpr std::int64_t kSecond = 1'000'000'000;
const contracts::Time kNow{1'700'000'000 * kSecond, 8 * 3600};

// A node carrying full results: health, latency 120, check time and UdpCapable 2. Its mixed-case
// host and upper-case method exercise the case-insensitive comparisons.
contracts::NodeRecord tested(std::string id, std::optional<contracts::Time> checked) {
  contracts::NodeRecord node = talvex::test::MakeNode({.id = std::move(id), .host = "Node.Example", .port = 8388,
                                               .password = "pw", .last_health = "正常", .protocol = "shadowsocks",
                                               .method = "AES-256-GCM"});
  node.LastLatencyMs = 120;
  node.LastCheckedAt = checked;
  node.UdpCapable = 2;
  return node;
}

contracts::Time secondsBeforeNow(std::int64_t seconds) { return {kNow.unixNanos - seconds * kSecond, 0}; }

// What clearing must leave behind: the untested health, no latency, no check time and UdpCapable
// 0.
void expectUntested(const contracts::NodeRecord& node) {
  EXPECT_EQ(node.LastHealth, "未验证");
  EXPECT_EQ(node.LastLatencyMs, std::nullopt);
  EXPECT_EQ(node.LastCheckedAt, std::nullopt);
  EXPECT_EQ(node.UdpCapable, 0);
}

struct StaleCase {
  const char* name;
  std::optional<std::int64_t> age_seconds;  // none: no check time
  bool cleared;
};

void PrintTo(const StaleCase& c, std::ostream* out) { *out << c.name; }

// Results 600 seconds old are the last kept; one second older, or without any check time, they are
// cleared.
const StaleCase kStaleCases[] = {
    {"Checked599sAgoStays", 599, false},
    {"Checked600sAgoStays", 600, false},
    {"Checked601sAgoIsCleared", 601, true},
    {"WithoutCheckTimeIsCleared", std::nullopt, true},
};

class SanitizeStale : public ::testing::TestWithParam<StaleCase> {};

TEST_P(SanitizeStale, ClearsOnlyOutdatedResults) {
  const StaleCase& c = GetParam();
  std::optional<contracts::Time> checked;
  if (c.age_seconds) checked = secondsBeforeNow(*c.age_seconds);
  std::vector<contracts::NodeRecord> nodes = {tested("1", checked)};
  const contracts::NodeRecord before = nodes[0];

  // Clears in place, measuring each node's age against kNow.
  SanitizeStaleResults(nodes, kNow);

  if (c.cleared) {
    expectUntested(nodes[0]);
  } else {
    EXPECT_EQ(nodes[0], before);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SanitizeStale, ::testing::ValuesIn(kStaleCases),
                         [](const ::testing::TestParamInfo<StaleCase>& info) { return std::string(info.param.name); });

// Health that is the untested text with spaces around it, or is blank, is left as is even without
// a check time. Latency and UdpCapable stay too.
TEST(SanitizeStale, LeavesUntestedAndBlankHealthAlone) {
  std::vector<contracts::NodeRecord> nodes = {tested("1", std::nullopt), tested("2", std::nullopt)};
  nodes[0].LastHealth = " 未验证 ";
  nodes[1].LastHealth = "";
  const std::vector<contracts::NodeRecord> before = nodes;

  SanitizeStaleResults(nodes, kNow);

  EXPECT_EQ(nodes, before);
}

struct ChangeCase {
  const char* name;
  void (*change)(contracts::NodeRecord&);
  bool cleared;
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

// Host case and spaces, method case and region do not change how a node connects, so its results
// stay. Any password difference, including case, clears them.
const ChangeCase kChangeCases[] = {
    {"UnchangedKeeps", [](contracts::NodeRecord&) {}, false},
    {"HostCaseOnlyKeeps", [](contracts::NodeRecord& n) { n.Host = " node.EXAMPLE "; }, false},
    {"MethodCaseOnlyKeeps", [](contracts::NodeRecord& n) { n.Method = "aes-256-gcm"; }, false},
    {"RegionChangeKeeps", [](contracts::NodeRecord& n) { n.Region = "别处"; }, false},
    {"PasswordChangeClears", [](contracts::NodeRecord& n) { n.Password = "pw2"; }, true},
    {"PasswordCaseChangeClears", [](contracts::NodeRecord& n) { n.Password = "PW"; }, true},
    {"UserNameChangeClears", [](contracts::NodeRecord& n) { n.Username = "someone"; }, true},
    {"PortChangeClears", [](contracts::NodeRecord& n) { n.Port = 8389; }, true},
    {"ProtocolChangeClears", [](contracts::NodeRecord& n) { n.Protocol = "socks5"; }, true},
    {"NewIDClears", [](contracts::NodeRecord& n) { n.ID = "99"; }, true},
};

class ResetChanged : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ResetChanged, ClearsNodesThatConnectDifferently) {
  // The previous list has one tested node; next is a copy with the case's change applied.
  const std::vector<contracts::NodeRecord> previous = {tested("1", kNow)};
  std::vector<contracts::NodeRecord> next = previous;
  GetParam().change(next[0]);
  const contracts::NodeRecord changed = next[0];

  // Nodes are matched by ID, so a node with a new ID has nothing to compare against and is
  // cleared.
  ResetChangedResults(previous, next);

  if (GetParam().cleared) {
    expectUntested(next[0]);
  } else {
    EXPECT_EQ(next[0], changed);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ResetChanged, ::testing::ValuesIn(kChangeCases),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// Of two earlier records with the same ID, the later one is compared, so a matching password keeps
// the result.
TEST(ResetChanged, ComparesWithTheLaterOfDuplicateIDs) {
  std::vector<contracts::NodeRecord> previous = {tested("1", kNow), tested("1", kNow)};
  previous[1].Password = "later";
  std::vector<contracts::NodeRecord> next = {tested("1", kNow)};
  next[0].Password = "later";

  ResetChangedResults(previous, next);

  EXPECT_EQ(next[0].LastHealth, "正常");
}

TEST(Endpoint, JoinsTheConnectionFields) {
  contracts::NodeRecord node = tested("1", kNow);
  node.Username = " u ";
  node.Password = " P w ";
  // The host is trimmed and lower-cased, protocol and method are lower-cased, the user name is
  // trimmed, and the password is kept exactly.
  EXPECT_EQ(Endpoint(node), "node.example|8388|shadowsocks|aes-256-gcm|u| P w ");
}

}  // namespace
}  // namespace talvex::probe

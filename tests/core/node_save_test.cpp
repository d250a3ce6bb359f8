/*
 * Checks the node-list rules. NormalizeNodes keeps valid unique IDs and numbers the rest, refuses
 * unusable addresses and duplicate nodes, and trims and completes fields. RenumberNodes numbers
 * nodes by position. ApplyNodeExpiry extends, sets or clears expiry dates for chosen IDs. The
 * helpers build nodes with distinct hosts and a filled MAC, so each test changes only the field it
 * checks. The expiry tests share a three-node list and a fixed today of 2024-01-31, so every
 * expected date comes from known inputs.
 */
#include "core/node_save.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "contracts/dateonly.hpp"
#include "contracts/models.hpp"
#include "support/node_record.hpp"

namespace talvex::core {
namespace {

using contracts::DateOnly;
using contracts::NodeRecord;
using ::testing::ElementsAreArray;

// Builds a stored node through test::MakeNode. An empty host becomes node-<id>.example, so nodes
// that keep the default host differ by their ID text. The port defaults to 1080.
NodeRecord savedNode(std::string id, std::string host = "", std::int32_t port = 1080) {
  NodeRecord n = test::MakeNode({.id = id,
                                 .host = host.empty() ? "node-" + id + ".example" : std::move(host),
                                 .port = port,
                                 .username = "user",
                                 .password = "secret"});
  // A non-blank MAC is kept as stored, as the last NormalizeNodes record test shows, so whole
  // records can be compared after normalising.
  n.MacAddress = "02-00-00-00-00-01";
  return n;
}

// Distinct hosts, one node per ID text, so only the numbering is under test.
std::vector<NodeRecord> nodesWithIDs(const std::vector<std::string>& ids) {
  std::vector<NodeRecord> nodes;
  for (std::size_t i = 0; i < ids.size(); ++i) nodes.push_back(savedNode(ids[i], "h" + std::to_string(i) + ".example"));
  return nodes;
}

// Collects IDs in list order so a result can be compared with ElementsAreArray.
std::vector<std::string> idsOf(const std::vector<NodeRecord>& nodes) {
  std::vector<std::string> ids;
  for (const NodeRecord& n : nodes) ids.push_back(n.ID);
  return ids;
}

// One numbering scenario: the input ID texts and the IDs NormalizeNodes must return, position for
// position.
struct NumberingCase {
  const char* label;
  std::vector<std::string> ids;
  std::vector<std::string> want;
};

// gtest finds this by argument lookup and prints the label instead of a byte dump when a case
// fails.
void PrintTo(const NumberingCase& c, std::ostream* os) { *os << c.label; }

class NormalizeNodesNumberingTest : public ::testing::TestWithParam<NumberingCase> {};

// Worked example from the first case: "3" and "7" are kept, and the largest kept value is 7. The
// blank, the "x" and the repeated "3" therefore get 8, 9 and 10 in list order. A repeated ID keeps
// its number only at its first occurrence.
TEST_P(NormalizeNodesNumberingTest, KeepsValidUniqueIDsAndNumbersTheRestAboveThem) {
  contracts::Result<std::vector<NodeRecord>> out = NormalizeNodes(nodesWithIDs(GetParam().ids));
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_THAT(idsOf(*out), ElementsAreArray(GetParam().want));
}

// More traces: "01" and "1" are different texts, so both stay, and the next number is 2 because
// both read as 1. " 5 " is trimmed to "5", so the later "5" is a repeat. "2147483648" is dropped
// as too large, yet new numbers may pass 2147483647, as the second-to-last case shows.
INSTANTIATE_TEST_SUITE_P(
    IDs, NormalizeNodesNumberingTest,
    ::testing::Values(
        NumberingCase{"repeat, blank and text", {"3", "", "x", "3", "7"}, {"3", "8", "9", "10", "7"}},
        NumberingCase{"zero and negative", {"0", "-2"}, {"1", "2"}},
        NumberingCase{"none kept", {"", "", ""}, {"1", "2", "3"}},
        NumberingCase{"texts compared as written", {"01", "1", "1"}, {"01", "1", "2"}},
        NumberingCase{"blanks trimmed", {" 5 ", "5"}, {"5", "6"}},
        NumberingCase{"not a plain decimal", {"1.5", "0x2", "2"}, {"3", "4", "2"}},
        NumberingCase{"beyond 32 bits not kept", {"2147483648", "2"}, {"3", "2"}},
        NumberingCase{"new numbers above the largest 32-bit one", {"2147483647", ""}, {"2147483647", "2147483648"}},
        NumberingCase{"empty list", {}, {}}));

// Only the second node is broken, so the message must name position 2, counted from one. A blank
// host, port 0, a negative port and 65536 are all refused.
TEST(NormalizeNodes, RefusesAddressesItCannotUse) {
  struct {
    const char* label;
    std::string host;
    std::int32_t port;
  } cases[] = {{"blank host", " \t", 1080}, {"empty host", "", 1080}, {"port 0", "h.example", 0},
               {"port 65536", "h.example", 65536}, {"negative port", "h.example", -1}};
  for (const auto& c : cases) {
    std::vector<NodeRecord> nodes = {savedNode("1"), savedNode("2")};
    nodes[1].Host = c.host;
    nodes[1].Port = c.port;
    contracts::Result<std::vector<NodeRecord>> out = NormalizeNodes(nodes);
    ASSERT_FALSE(out.ok()) << c.label;
    EXPECT_EQ(out.error().message(), "第 2 个节点地址或端口无效。") << c.label;
  }
}

// Each pair sits behind an unrelated node, so the duplicate is reported at position 3, the later
// of the two. The IDs differ in every pair, so the ID takes no part in the match.
TEST(NormalizeNodes, RefusesDuplicates) {
  struct {
    const char* label;
    NodeRecord first;
    NodeRecord second;
  } cases[] = {
      {"user names differing in case", savedNode("1", "h.example"), savedNode("2", "h.example")},
      {"hosts differing in case and blanks", savedNode("1", "H.Example"), savedNode("2", " h.example ")},
      {"Shadowsocks with and without protocol", savedNode("1", "h.example"), savedNode("2", "h.example")},
      {"Shadowsocks with other passwords", savedNode("1", "h.example"), savedNode("2", "h.example")},
  };
  // The username is compared without case, and the host is trimmed and compared without case. "ss"
  // with a method matches an empty protocol whose method differs only by padding and case. For the
  // fourth pair's protocol, differing passwords still collide.
  cases[0].second.Username = "USER";
  cases[2].first.Protocol = "ss";
  cases[2].first.Method = "aes-128-gcm";
  cases[2].second.Method = " AES-128-GCM ";
  cases[3].first.Protocol = cases[3].second.Protocol = "shadowsocks";
  cases[3].first.Method = cases[3].second.Method = "aes-256-gcm";
  cases[3].second.Password = "other";
  for (const auto& c : cases) {
    contracts::Result<std::vector<NodeRecord>> out = NormalizeNodes(std::vector<NodeRecord>{savedNode("9"), c.first, c.second});
    ASSERT_FALSE(out.ok()) << c.label;
    EXPECT_EQ(out.error().message(), "第 3 个节点重复。") << c.label;
  }
}

// Counterpart to the duplicate test. On the same host, a different username, a method that implies
// another protocol, or another port each make a node distinct.
TEST(NormalizeNodes, KeepsNodesThatDifferInKeyFields) {
  std::vector<NodeRecord> nodes = {savedNode("1", "h.example"), savedNode("2", "h.example"), savedNode("3", "h.example"),
                                   savedNode("4", "h.example", 1081)};
  nodes[1].Username = "other";
  nodes[2].Method = "aes-128-gcm";  // no protocol, a method: Shadowsocks
  EXPECT_TRUE(NormalizeNodes(nodes).ok());
}

// Protocol aliases collapse to one canonical name, a method with no protocol implies that name,
// and socks5 becomes empty. UdpCapable survives only on canonical-protocol nodes, and a negative
// value there also ends as 0. So 3 on a plain node and -1 on an inferred node both become 0.
TEST(NormalizeNodes, CompletesAndTrimsFields) {
  struct {
    const char* label;
    std::string protocol;
    std::string method;
    std::int32_t udp;
    std::string wantProtocol;
    std::string wantMethod;
    std::int32_t wantUdp;
  } cases[] = {
      {"ss", "ss", "aes-128-gcm", 1, "shadowsocks", "aes-128-gcm", 1},
      {"shadowsocks-libev", "shadowsocks-libev", " aes-256-gcm ", 2, "shadowsocks", "aes-256-gcm", 2},
      {"empty protocol and method", "", "", 3, "", "", 0},
      {"empty protocol with a method", "", "chacha20-ietf-poly1305", -1, "shadowsocks", "chacha20-ietf-poly1305", 0},
      {"socks5 protocol", "socks5", "", 0, "", "", 0},
  };
  for (const auto& c : cases) {
    // Host and username are padded in every case to show that both are trimmed whatever the
    // protocol.
    NodeRecord in = savedNode("1", " h.example ");
    in.Username = " user ";
    in.Protocol = c.protocol;
    in.Method = c.method;
    in.UdpCapable = c.udp;
    contracts::Result<std::vector<NodeRecord>> out = NormalizeNodes(std::vector<NodeRecord>{in});
    ASSERT_TRUE(out.ok()) << c.label;
    const NodeRecord& n = out->front();
    EXPECT_EQ(n.Protocol, c.wantProtocol) << c.label;
    EXPECT_EQ(n.Method, c.wantMethod) << c.label;
    EXPECT_EQ(n.UdpCapable, c.wantUdp) << c.label;
    EXPECT_EQ(n.Host, "h.example") << c.label;
    EXPECT_EQ(n.Username, "user") << c.label;
  }
}

TEST(NormalizeNodes, FillsMissingMacRegionAndHealthAndCopiesTheRest) {
  NodeRecord bare = savedNode("4");
  bare.MacAddress = "  ";
  bare.Region = "";
  bare.LastHealth = "";
  bare.Enabled = false;
  // The padding must survive: unlike host and username, the password is not trimmed.
  bare.Password = " keep me ";
  bare.SimulatorNumbers = "1-2";
  bare.LastLatencyMs = 120;
  bare.ExpiresOn = DateOnly{2025, 1, 2};
  bare.StatusShort = "正常";
  NodeRecord full = savedNode("5");
  full.Region = "日本";
  full.LastHealth = "正常";
  full.MacAddress = "not a mac";  // stays as stored

  contracts::Result<std::vector<NodeRecord>> out = NormalizeNodes(std::vector<NodeRecord>{bare, full});
  ASSERT_TRUE(out.ok());
  // The generated MAC is not predictable, so it is copied into want and only its 17-character
  // length is checked. Everything else must equal the input, apart from the filled region and
  // health defaults.
  NodeRecord want = bare;
  want.MacAddress = (*out)[0].MacAddress;
  want.Region = "未知地区";
  want.LastHealth = "未验证";
  EXPECT_EQ((*out)[0], want);
  EXPECT_EQ((*out)[0].MacAddress.size(), 17u);
  EXPECT_EQ((*out)[1], full);
}

// IDs become 1, 2, 3 by position whatever they were. Node 2's distinct password lets the check,
// once its ID is restored, show that the record is otherwise unchanged and still in place.
TEST(RenumberNodes, NumbersFromOneInListOrder) {
  std::vector<NodeRecord> nodes = {savedNode("9"), savedNode("x"), savedNode("")};
  nodes[1].Password = "p";
  std::vector<NodeRecord> out = RenumberNodes(nodes);
  EXPECT_THAT(idsOf(out), ElementsAreArray({"1", "2", "3"}));
  out[1].ID = "x";
  EXPECT_EQ(out[1], nodes[1]);
  EXPECT_TRUE(RenumberNodes({}).empty());
}

// January 31 makes month arithmetic run past the end of February.
constexpr DateOnly kToday{2024, 1, 31};

// Node 1 has no expiry, node 2 expires 2024-12-31 and node 3 expires 2024-06-01. Each node's ID is
// its one-based position.
std::vector<NodeRecord> expiryList() {
  std::vector<NodeRecord> nodes = {savedNode("1"), savedNode("2"), savedNode("3")};
  nodes[1].ExpiresOn = DateOnly{2024, 12, 31};
  nodes[2].ExpiresOn = DateOnly{2024, 6, 1};
  return nodes;
}

// Runs ApplyNodeExpiry on a fresh copy of expiryList with kToday, so no test sees another's edits.
contracts::Result<NodeExpiryEdit> apply(std::vector<std::string> ids, std::string_view mode, std::string_view date,
                                        std::int32_t days, std::int32_t months) {
  return ApplyNodeExpiry(expiryList(), ids, mode, date, days, months, kToday);
}

// A node without expiry extends from today, and one with expiry extends from its own date.
// 2024-01-31 plus one month overflows February's 29 days to 2024-03-02, and one more day gives
// 03-03. Adding days first would give 02-01 and then 03-01. In the largest case, 2024-06-01 plus
// 120 months is 2034-06-01, and 3650 days, three leap days short of ten years, land on 2044-05-29.
TEST(ApplyNodeExpiry, ExtendsFromTheExpiryOrFromToday) {
  struct {
    const char* label;
    std::string id;
    std::int32_t days;
    std::int32_t months;
    DateOnly want;
  } cases[] = {
      {"no expiry, one month from 2024-01-31", "1", 0, 1, {2024, 3, 2}},
      {"one day past the year's end", "2", 1, 0, {2025, 1, 1}},
      {"months first, then days", "1", 1, 1, {2024, 3, 3}},
      {"the largest extension", "3", 3650, 120, {2044, 5, 29}},
  };
  for (const auto& c : cases) {
    contracts::Result<NodeExpiryEdit> edit = apply({c.id}, "extend", "", c.days, c.months);
    ASSERT_TRUE(edit.ok()) << c.label << ": " << edit.error().message();
    EXPECT_EQ(edit->Changed, 1) << c.label;
    for (const NodeRecord& n : edit->Nodes) {
      // IDs equal one-based positions, so stoi(ID) - 1 finds the node's original date, which every
      // other node must keep.
      const std::optional<DateOnly> untouched = expiryList()[std::stoi(n.ID) - 1].ExpiresOn;
      EXPECT_EQ(n.ExpiresOn, n.ID == c.id ? std::optional<DateOnly>(c.want) : untouched) << c.label << " node " << n.ID;
    }
  }
}

// Days must stay within 0..3650 and months within 0..120, not both zero and neither negative. The
// message repeats both numbers as given.
TEST(ApplyNodeExpiry, RefusesExtensionsOutOfRange) {
  struct {
    std::int32_t days;
    std::int32_t months;
  } cases[] = {{0, 0}, {3651, 0}, {0, 121}, {-1, 1}, {1, -1}};
  for (const auto& c : cases) {
    contracts::Result<NodeExpiryEdit> edit = apply({"1"}, "extend", "", c.days, c.months);
    ASSERT_FALSE(edit.ok()) << c.days << " " << c.months;
    EXPECT_EQ(edit.error().message(), "延长时间无效：" + std::to_string(c.days) + " 天 " + std::to_string(c.months) +
                                          " 个月（必须为正，且不超过 3650 天或 120 个月）。");
  }
}

// Mode, date and requested IDs are trimmed, and the mode is read without case. Node 3 was not
// asked for and keeps 2024-06-01.
TEST(ApplyNodeExpiry, SetsOrClearsTheDate) {
  contracts::Result<NodeExpiryEdit> set = apply({"1", " 2 "}, " SET ", " 2025-05-05 ", 0, 0);
  ASSERT_TRUE(set.ok()) << set.error().message();
  EXPECT_EQ(set->Changed, 2);
  EXPECT_EQ(set->Nodes[0].ExpiresOn, (DateOnly{2025, 5, 5}));
  EXPECT_EQ(set->Nodes[1].ExpiresOn, (DateOnly{2025, 5, 5}));
  EXPECT_EQ(set->Nodes[2].ExpiresOn, (DateOnly{2024, 6, 1}));

  // In set mode, a blank date clears the expiry.
  contracts::Result<NodeExpiryEdit> clear = apply({"1", "2", "3"}, "set", "  ", 0, 0);
  ASSERT_TRUE(clear.ok()) << clear.error().message();
  EXPECT_EQ(clear->Changed, 2);  // node 1 had no date to clear
  for (const NodeRecord& n : clear->Nodes) EXPECT_FALSE(n.ExpiresOn.has_value()) << n.ID;
}

// Node 2 already expires 2024-12-31, so only node 3 counts as changed. When nothing changes, the
// list comes back equal to the input.
TEST(ApplyNodeExpiry, CountsOnlyDatesThatChange) {
  contracts::Result<NodeExpiryEdit> edit = apply({"2", "3"}, "set", "2024-12-31", 0, 0);
  ASSERT_TRUE(edit.ok());
  EXPECT_EQ(edit->Changed, 1);
  contracts::Result<NodeExpiryEdit> same = apply({"2"}, "set", "2024-12-31", 0, 0);
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same->Changed, 0);
  EXPECT_EQ(same->Nodes, expiryList());
}

// Requested IDs are trimmed but stored ones are not. A stored " 1 " therefore does not match "1",
// and the request finds no node.
TEST(ApplyNodeExpiry, MatchesStoredIDsAsWritten) {
  std::vector<NodeRecord> nodes = expiryList();
  nodes[0].ID = " 1 ";
  contracts::Result<NodeExpiryEdit> edit =
      ApplyNodeExpiry(nodes, std::vector<std::string>{"1"}, "set", "2025-01-01", 0, 0, kToday);
  ASSERT_FALSE(edit.ok());
  EXPECT_EQ(edit.error().message(), "所选节点不存在，可能已被删除。");
}

// An empty or all-blank ID list is reported before the mode is looked at. The date must be plain
// yyyy-MM-dd with no time, and its message shows it trimmed. The mode message shows it trimmed and
// in lower case. IDs with no match, here "4" and "x", give the not-found message.
TEST(ApplyNodeExpiry, RefusesBadRequests) {
  struct {
    const char* label;
    std::vector<std::string> ids;
    std::string mode;
    std::string date;
    std::string want;
  } cases[] = {
      {"no IDs", {}, "set", "", "请先选择要修改的节点。"},
      {"no IDs before a bad mode", {}, "shift", "", "请先选择要修改的节点。"},
      {"only blank IDs", {" ", ""}, "set", "", "请先选择要修改的节点。"},
      {"slashed date", {"1"}, "set", "2024/01/02", "到期日期格式无效：2024/01/02（应为 yyyy-MM-dd）。"},
      {"date with a time", {"1"}, "set", " 2024-01-02 10:00:00 ",
       "到期日期格式无效：2024-01-02 10:00:00（应为 yyyy-MM-dd）。"},
      {"unknown mode", {"1"}, " Shift ", "", "未知的到期日期修改方式：shift"},
      {"no node matches", {"4", "x"}, "set", "", "所选节点不存在，可能已被删除。"},
  };
  for (const auto& c : cases) {
    contracts::Result<NodeExpiryEdit> edit = apply(c.ids, c.mode, c.date, 0, 0);
    ASSERT_FALSE(edit.ok()) << c.label;
    EXPECT_EQ(edit.error().message(), c.want) << c.label;
  }
}

// Without the today argument, the call supplies its own local date, and the check compares against
// contracts::Today.
TEST(ApplyNodeExpiry, ExtendsFromTheLocalDateByDefault) {
  const std::vector<NodeRecord> nodes = {savedNode("1")};
  contracts::Result<NodeExpiryEdit> edit = ApplyNodeExpiry(nodes, std::vector<std::string>{"1"}, "extend", "", 1, 0);
  ASSERT_TRUE(edit.ok());
  const DateOnly today = contracts::Today();
  // A run across midnight may see the next day.
  const DateOnly got = *edit->Nodes[0].ExpiresOn;
  EXPECT_TRUE(got == contracts::AddDays(today, 1) || got == contracts::AddDays(today, 2)) << contracts::String(got);
}

}  // namespace
}  // namespace talvex::core

// The node table's cells, the search and the filter, the row signature, the cell colours and the
// header check's state, as plain values.
#include "ui/nodes/node_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contracts/nodestatus.hpp"
#include "support/node_record.hpp"
#include "ui/headercheck/header_check_geometry.hpp"
#include "ui/theme/colours.hpp"

namespace talvex::ui {
namespace {

using contracts::DateOnly;
using contracts::NodeRecord;
using talvex::test::MakeNode;

// A fixed day, so every expiry case is measured from the same date.
constexpr DateOnly kToday{2026, 12, 16};

NodeRecord socks(std::string id) { return MakeNode({.id = std::move(id), .host = "10.0.0.1", .port = 1080}); }

// Lists IDs in order, so filter results compare by both membership and order.
std::vector<std::string> idsOf(const std::vector<NodeRecord>& nodes) {
  std::vector<std::string> ids;
  for (const NodeRecord& node : nodes) ids.push_back(node.ID);
  return ids;
}

// Column 3 keeps a name of up to 9 code points and cuts a longer one to its first 5, an ellipsis
// and its last 3. A Shadowsocks node shows its method there instead, and the password column
// always shows six dots.
TEST(NodeCellText, ShowsEachColumnAsTheTableWants) {
  NodeRecord full = socks("7");
  full.Host = "proxy.example";
  full.Port = 1080;
  full.Password = "x";
  full.Region = "广东";
  full.LastLatencyMs = 42;
  full.StatusShort = "正常";
  full.SimulatorNumbers = "1-3";
  full.MacAddress = "00:1A:2b:3C:4d:5E";
  full.ExpiresOn = DateOnly{2027, 1, 5};
  // bare keeps MakeNode's defaults apart from an empty password, so each of its optional columns
  // shows its placeholder.
  NodeRecord bare = socks("8");
  bare.Password.clear();
  NodeRecord ss = MakeNode({.id = "9", .host = "h", .port = 8388, .protocol = "shadowsocks", .method = "aes-256-gcm"});
  NodeRecord ssNoMethod = ss;
  ssNoMethod.Method.clear();
  ssNoMethod.Protocol = "shadowsocks";
  // named and withMac build otherwise identical nodes, so only the field under test decides the
  // text.
  auto named = [](std::string user) {
    NodeRecord node = socks("1");
    node.Username = std::move(user);
    return node;
  };
  auto withMac = [](std::string mac) {
    NodeRecord node = socks("1");
    node.MacAddress = std::move(mac);
    return node;
  };
  struct Case {
    const char* name;
    NodeRecord node;
    int column;
    std::string want;
  };
  // Column 9 keeps only hex digits. The 12 from 00:1A:2b:3C:4d:5E, case kept, exceed 8, so the
  // first 4 and last 4 are shown around an ellipsis; a MAC with no hex digits shows a dash.
  // Columns outside 0 to 10 are empty.
  const std::vector<Case> cases = {
      {"check column is empty", full, 0, ""},
      {"ID", full, 1, "7"},
      {"address", full, 2, "proxy.example:1080"},
      {"user of 9 code points stays whole", named("abcdefghi"), 3, "abcdefghi"},
      {"user of 12 is cut", named("abcdefghijkl"), 3, "abcde…jkl"},
      {"Chinese user of 12 is cut by code points", named("一二三四五六七八九十甲乙"), 3, "一二三四五…十甲乙"},
      {"Chinese user of 9 stays", named("一二三四五六七八九"), 3, "一二三四五六七八九"},
      {"empty user stays empty", named(""), 3, ""},
      {"Shadowsocks shows its method", ss, 3, "aes-256-gcm"},
      {"Shadowsocks without method", ssNoMethod, 3, "—"},
      {"password masked whatever its length", full, 4, "••••••"},
      {"no password", bare, 4, "—"},
      {"region", full, 5, "广东"},
      {"latency", full, 6, "42 ms"},
      {"no latency", bare, 6, "—"},
      {"status", full, 7, "正常"},
      {"no status", bare, 7, "未验证"},
      {"emulator numbers", full, 8, "1-3"},
      {"no emulator numbers", bare, 8, "—"},
      {"MAC with colons", full, 9, "001A…4d5E"},
      {"MAC of 8 digits whole", withMac("12-34-56-78"), 9, "12345678"},
      {"MAC of 9 digits cut", withMac("123456789"), 9, "1234…6789"},
      {"MAC without hex digits", withMac("zz:-:"), 9, "—"},
      {"expiry", full, 10, "2027-01-05"},
      {"no expiry", bare, 10, "长期"},
      {"column outside", full, 11, ""},
      {"negative column", full, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nodeCellText(c.node, c.column), c.want);
  }
}

// The search is one trimmed, case-insensitive substring, looked for in host, user name, region,
// MAC and method. It is not split into parts, so "example\0user" (12 bytes) matches neither the
// host nor the user alone.
TEST(FilterNodeList, SearchesFiveFieldsInAnyCaseAndNeverIDOrPort) {
  NodeRecord a = socks("11");
  a.Host = "Alpha.Example";
  a.Port = 4321;
  a.Username = "UserOne";
  NodeRecord b = socks("12");
  b.Region = "Shenzhen 深圳";
  b.MacAddress = "AA-BB-CC-DD-EE-FF";
  NodeRecord c = MakeNode({.id = "13", .host = "h13", .port = 1, .protocol = "shadowsocks", .method = "chacha20-ietf-poly1305"});
  const std::vector<NodeRecord> nodes{a, b, c};
  struct Case {
    const char* name;
    std::string search;
    std::vector<std::string> want;
  };
  // A search longer than any field, such as the 1 MiB one, cannot match.
  const std::vector<Case> cases = {
      {"empty keeps all", "", {"11", "12", "13"}},
      {"blanks only keep all", "  \t ", {"11", "12", "13"}},
      {"host in another case", "ALPHA", {"11"}},
      {"user name", "userone", {"11"}},
      {"region, blanks around", "  shenzhen  ", {"12"}},
      {"Chinese region", "深圳", {"12"}},
      {"MAC", "cc-dd", {"12"}},
      {"method", "CHACHA20", {"13"}},
      {"not the ID", "11", {}},
      {"not the port", "4321", {}},
      {"no match across fields", std::string("example\0user", 12), {}},
      {"a NUL alone matches nothing", std::string(1, '\0'), {}},
      {"a 1 MiB search matches nothing", std::string(1 << 20, 'a'), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(idsOf(filterNodeList(nodes, c.search, kFilterAll, kToday)), c.want);
  }
}

// Counted from 2026-12-16, node 4 expires in 2 days and node 5 in 3, so the expiring filter keeps
// 4 and the already expired 6, but not 5. The abnormal filter drops only enabled nodes reading 正常,
// so disabled 3 and the untested 5 and 6 stay.
TEST(FilterNodeList, FilterItemsKeepWhatTheirNamesSay) {
  NodeRecord ok = socks("1");
  ok.Enabled = true;
  ok.LastHealth = "正常";
  NodeRecord slow = socks("2");
  slow.Enabled = true;
  slow.LastHealth = "延迟高";
  NodeRecord off = socks("3");
  off.Enabled = false;
  off.LastHealth = "正常";
  NodeRecord soon = socks("4");
  soon.Enabled = true;
  soon.LastHealth = "正常";
  soon.ExpiresOn = DateOnly{2026, 12, 18};  // +2 days
  NodeRecord later = socks("5");
  later.Enabled = true;
  later.ExpiresOn = DateOnly{2026, 12, 19};  // +3 days
  NodeRecord expired = socks("6");
  expired.Enabled = true;
  expired.ExpiresOn = DateOnly{2026, 1, 1};
  const std::vector<NodeRecord> nodes{ok, slow, off, soon, later, expired};
  // DescribeNodeStatus reads the health text: the stored short text plays no part.
  ASSERT_EQ(contracts::DescribeNodeStatus(ok).Short, "正常");
  ASSERT_EQ(contracts::DescribeNodeStatus(slow).Short, "延迟高");

  struct Case {
    const char* name;
    int filter;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"全部节点", kFilterAll, {"1", "2", "3", "4", "5", "6"}},
      {"仅异常 drops only enabled 正常", kFilterAbnormal, {"2", "3", "5", "6"}},
      {"已停用", kFilterDisabled, {"3"}},
      {"将到期: +2 kept, +3 not, expired kept", kFilterExpiring, {"4", "6"}},
      {"unknown index keeps all", 9, {"1", "2", "3", "4", "5", "6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(idsOf(filterNodeList(nodes, "", c.filter, kToday)), c.want);
  }
  // A node with no expiry date is never expiring soon.
  EXPECT_FALSE(expirySoon(std::nullopt, kToday));
}

TEST(RowsSignature, ChangesExactlyWhenAShownFieldDoes) {
  NodeRecord base = socks("1");
  base.Username = "u";
  base.Password = "p";
  base.Enabled = false;
  base.Region.clear();
  const std::string before = rowsSignature({base});
  // ID | flag and address, user, password, region, latency, status, emulators, MAC, expiry, method.
  EXPECT_EQ(before, "1|010.0.0.1:1080|u|p|||||||\n");
  struct Case {
    const char* name;
    // A capture-less lambda converts to a plain function pointer, which lets the cases sit in a
    // const array.
    void (*change)(NodeRecord&);
    bool shown;
  };
  const Case cases[] = {
      {"enabled", [](NodeRecord& n) { n.Enabled = !n.Enabled; }, true},
      {"host", [](NodeRecord& n) { n.Host = "h2"; }, true},
      {"port", [](NodeRecord& n) { n.Port = 2; }, true},
      {"user", [](NodeRecord& n) { n.Username = "v"; }, true},
      {"password", [](NodeRecord& n) { n.Password = "q"; }, true},
      {"region", [](NodeRecord& n) { n.Region = "r"; }, true},
      {"latency", [](NodeRecord& n) { n.LastLatencyMs = 5; }, true},
      {"status", [](NodeRecord& n) { n.StatusShort = "正常"; }, true},
      {"emulators", [](NodeRecord& n) { n.SimulatorNumbers = "2"; }, true},
      {"MAC", [](NodeRecord& n) { n.MacAddress = "AA"; }, true},
      {"expiry", [](NodeRecord& n) { n.ExpiresOn = DateOnly{2027, 1, 1}; }, true},
      {"method", [](NodeRecord& n) { n.Method = "m"; }, true},
      {"detail text is not shown", [](NodeRecord& n) { n.StatusDetail = "d"; }, false},
      {"health text is not shown", [](NodeRecord& n) { n.LastHealth = "x"; }, false},
  };
  // Each case changes one field of a copy of base. The signature must change exactly for the
  // fields the table shows, while status detail and health text leave it alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeRecord changed = base;
    c.change(changed);
    EXPECT_EQ(rowsSignature({changed}) != before, c.shown);
  }
  // Two equal rows still differ from one, and no rows give an empty string.
  EXPECT_NE(rowsSignature({base, base}), before) << "a second row";
  EXPECT_EQ(rowsSignature({}), "");
}

// soon and off both expire tomorrow. Only the expiry cell turns to danger, and danger wins over
// grey on a disabled row; other cells of a disabled row are grey; high contrast drops every
// colour. Each want sets its first colour and leaves the second empty.
TEST(NodeCellColours, DangerForExpirySoonGreyForDisabledNoneInHighContrast) {
  NodeRecord soon = socks("1");
  soon.Enabled = true;
  soon.ExpiresOn = DateOnly{2026, 12, 17};
  NodeRecord off = socks("2");
  off.Enabled = false;
  off.ExpiresOn = DateOnly{2026, 12, 17};
  NodeRecord fine = socks("3");
  fine.Enabled = true;
  struct Case {
    const char* name;
    NodeRecord node;
    int column;
    bool highContrast;
    uikit::CellColours want;
  };
  const std::vector<Case> cases = {
      {"expiry cell in danger", soon, kExpiryColumn, false, {colorDanger, std::nullopt}},
      {"other cells of an enabled node", soon, 2, false, {}},
      {"disabled expiring: danger wins on its expiry cell", off, kExpiryColumn, false, {colorDanger, std::nullopt}},
      {"disabled row grey", off, 3, false, {colorDisabled, std::nullopt}},
      {"plain node", fine, kExpiryColumn, false, {}},
      {"high contrast: nothing", off, 3, true, {}},
      {"high contrast: no danger", soon, kExpiryColumn, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nodeCellColours(c.node, c.column, kToday, c.highContrast), c.want);
  }
}

// The tick is the enabled flag: an empty list, or one with none enabled, is clear; all enabled is
// ticked; anything between is mixed.
TEST(SelectionState, ClearTickedOrMixedFromTheShownRows) {
  NodeRecord on = socks("1");
  on.Enabled = true;
  NodeRecord off = socks("2");
  off.Enabled = false;
  EXPECT_EQ(selectionState({}), kHeaderCheckClear);
  EXPECT_EQ(selectionState({off, off}), kHeaderCheckClear);
  EXPECT_EQ(selectionState({on, on}), kHeaderCheckTicked);
  EXPECT_EQ(selectionState({on, off}), kHeaderCheckMixed);
}

}  // namespace
}  // namespace talvex::ui

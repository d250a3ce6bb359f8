/*
 * Tests for the pure helpers behind the VM table. buildVMRows joins VMs with rules, nodes and
 * stored network results into rows, which vmCellText and VMTableModel then read by column or row.
 * nodeChoices, checkedChoice and pickedChoice build and resolve the node menu. filterExcludedVMs,
 * nodeLibrarySig and the node-column hit test are checked separately, each fed plain values and
 * compared against the strings or indices returned.
 */
#include "ui/settings/vm_table.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/node_record.hpp"

namespace talvex::ui {
namespace {

using contracts::NodeRecord;
using contracts::VMInstance;
using contracts::VMNetworkResult;

// Builds a bare VMInstance whose provider is always "vmware". The status defaults to the stopped
// text unless a caller passes another.
VMInstance vmNamed(std::string id, std::string name, std::string status = "已停止") {
  VMInstance vm;
  vm.ID = std::move(id);
  vm.Name = std::move(name);
  vm.Provider = "vmware";
  vm.Status = std::move(status);
  return vm;
}

// Wraps MakeNode with designated initializers. Nodes are enabled unless a case passes false.
NodeRecord node(std::string id, std::string host, int port, bool enabled = true) {
  return talvex::test::MakeNode({.id = std::move(id), .enabled = enabled, .host = std::move(host), .port = port});
}

TEST(VMTableCells, NetworkColumnFollowsTheStoredResult) {
  struct Case {
    const char* name;
    std::optional<VMNetworkResult> result;
    std::string want;
  };
  // A success shows its message trimmed only when it is a summary; any other message, or none,
  // gives the fixed success word. A failure shows its message exactly as stored, spaces included.
  const std::vector<Case> cases = {
      {"no result", std::nullopt, "未配置"},
      {"ok with its summary, in full", VMNetworkResult{true, "成功；已配置（VMnet2）", {}}, "成功；已配置（VMnet2）"},
      {"ok with its summary, trimmed", VMNetworkResult{true, "  成功；IP 192.168.80.2 \r\n", {}},
       "成功；IP 192.168.80.2"},
      {"ok with another message", VMNetworkResult{true, "已配置（VMnet2，跳过重复配置）", {}}, "成功"},
      {"ok with nothing", VMNetworkResult{true, "", {}}, "成功"},
      {"failed, as stored", VMNetworkResult{false, " 失败：虚拟机运行中 ", {}}, " 失败：虚拟机运行中 "},
  };
  for (const Case& c : cases) {
    std::map<std::string, VMNetworkResult> results;
    // The result is keyed by the VM's ID exactly as given, so buildVMRows finds it for the single
    // row.
    if (c.result) results["d:/vms/a.vmx"] = *c.result;
    const std::vector<VMInstance> vms = {vmNamed("d:/vms/a.vmx", "A")};
    // Empty rules and nodes leave the network column, column 1, as the only thing under test.
    const std::vector<vmRow> rows = buildVMRows(vms, {}, {}, results);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(vmCellText(rows[0], 1), c.want) << c.name;
  }
}

TEST(VMTableCells, NodeColumnNumbersByRowAndShowsMissingNodesUnassigned) {
  const std::vector<VMInstance> vms = {vmNamed("a", "Alpha", "运行中"), vmNamed("B", "Beta"), vmNamed("c", "Gamma"),
                                       vmNamed("d", "Delta")};
  const std::vector<NodeRecord> nodes = {node("7", "n7.example", 1080), node("9", "n9.example", 1081)};
  // Rules match the VM's ID in lower case, a later one wins; node 5 is gone.
  const std::vector<contracts::VMRule> rules = {{"b", "7"}, {"A", "9"}, {"b", "9"}, {"c", "5"}, {"d", ""}};
  // Results are looked up by the ID as it stands.
  const std::map<std::string, VMNetworkResult> results = {{"a", {false, "x", {}}}, {"b", {true, "y", {}}}};
  // Traced: "B" matches rule "b" twice and the later rule wins with 9. "c" points at the absent
  // node 5, and "d" at an empty ID. Because results match the ID as it stands, "B" misses result
  // "b".
  const std::vector<vmRow> rows = buildVMRows(vms, rules, nodes, results);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(vmCellText(rows[0], 0), "Alpha");
  EXPECT_EQ(vmCellText(rows[0], 1), "x");
  EXPECT_EQ(vmCellText(rows[0], 2), "运行中");
  // "#1" is row index 0 plus one, joined with the host of node 9.
  EXPECT_EQ(vmCellText(rows[0], 3), "#1 · n9.example");
  EXPECT_EQ(vmCellText(rows[1], 3), "#2 · n9.example") << "the number is the row's, not the node's";
  EXPECT_EQ(vmCellText(rows[1], 1), "未配置");
  // The row keeps the rule's node ID even though no such node exists; only the cell text falls
  // back to unassigned.
  EXPECT_EQ(rows[2].nodeID, "5");
  EXPECT_EQ(vmCellText(rows[2], 3), "未分配");
  EXPECT_EQ(vmCellText(rows[3], 3), "未分配");
  // Columns outside 0 to 3 yield an empty string, not an error.
  EXPECT_EQ(vmCellText(rows[0], 4), "");
  EXPECT_EQ(vmCellText(rows[0], -1), "");

  VMTableModel model;
  // replace reports whether the rows differed, so a second call with the same rows returns false.
  EXPECT_TRUE(model.replace(rows));
  EXPECT_FALSE(model.replace(rows)) << "equal rows are no change";
  EXPECT_EQ(model.rowCount(), 4);
  // The key is the ID in lower case, which is why the VM "B" reads back as "b".
  EXPECT_EQ(model.key(1), "b");
  EXPECT_EQ(model.text(1, 0), "Beta");
  EXPECT_EQ(model.text(4, 0), "");
  EXPECT_EQ(model.text(-1, 0), "");
  EXPECT_EQ(model.key(9), "");
  EXPECT_EQ(model.find("b"), 1);
}

TEST(VMTableChoices, ListEnabledNodesAndCheckTheBoundOne) {
  const std::vector<NodeRecord> nodes = {node("1", "a.example", 1080), node("2", "b.example", 1081, false),
                                         node("10", "c.example", 8388)};
  // The disabled node 2 is skipped, and the first entry is always the no-node choice with an empty
  // ID.
  const std::vector<nodeMenuItem> choices = nodeChoices(nodes);
  EXPECT_EQ(choices, (std::vector<nodeMenuItem>{
                         {"不分配节点", ""}, {"1 · a.example:1080", "1"}, {"10 · c.example:8388", "10"}}));
  // The returned index points into choices; an ID with no entry falls back to 0.
  EXPECT_EQ(checkedChoice(choices, "10"), 2u);
  EXPECT_EQ(checkedChoice(choices, ""), 0u);
  EXPECT_EQ(checkedChoice(choices, "2"), 0u) << "a disabled node has no entry";
  struct Case {
    unsigned command;
    std::optional<std::string> node;
  };
  // Commands are one-based, so command k picks choices[k-1]. Command 0, 4 (past the three entries)
  // and the largest unsigned value give nothing.
  for (const Case& c : std::vector<Case>{{0, std::nullopt}, {1, ""}, {2, "1"}, {3, "10"}, {4, std::nullopt},
                                         {0xFFFFFFFFu, std::nullopt}}) {
    const std::optional<nodeMenuItem> picked = pickedChoice(choices, c.command);
    ASSERT_EQ(picked.has_value(), c.node.has_value()) << c.command;
    if (picked) {
      EXPECT_EQ(picked->nodeID, *c.node) << c.command;
    }
  }
  EXPECT_EQ(nodeChoices({}), (std::vector<nodeMenuItem>{{"不分配节点", ""}}));
}

TEST(VMTableChoices, FiveThousandNodesGiveFiveThousandAndOneEntries) {
  std::vector<NodeRecord> nodes;
  // The port is 1000 + i % 60000, so node 5000 gets 6000.
  for (int i = 1; i <= 5000; ++i) nodes.push_back(node(std::to_string(i), "h" + std::to_string(i), 1000 + i % 60000));
  const std::vector<nodeMenuItem> choices = nodeChoices(nodes);
  ASSERT_EQ(choices.size(), 5001u);
  EXPECT_EQ(choices.back().label, "5000 · h5000:6000");
  // Command 5001 maps to index 5000, the last entry; 5002 is one past it.
  EXPECT_EQ(pickedChoice(choices, 5001)->nodeID, "5000");
  EXPECT_FALSE(pickedChoice(choices, 5002));
}

TEST(VMTableFilter, HidesExcludedIDsInAnyCase) {
  const std::vector<VMInstance> vms = {vmNamed("D:/VMs/Web.vmx", "web"), vmNamed("box-1", "box"),
                                       vmNamed("d:/vms/web.vmx", "web again")};
  const std::vector<std::string> excluded = {"d:/vms/WEB.vmx"};
  // IDs are compared regardless of case, so both spellings of the web path are dropped.
  const std::vector<VMInstance> kept = filterExcludedVMs(vms, excluded);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].Name, "box");
  EXPECT_EQ(filterExcludedVMs(vms, {}).size(), 3u);
}

TEST(VMTableSignature, ChangesWithIDsEndpointsAndEnabledFlags) {
  const std::vector<NodeRecord> nodes = {node("1", "a", 1), node("2", "b", 2, false)};
  // Each node contributes "id|host:port|", then "1" only when enabled, then ";".
  EXPECT_EQ(nodeLibrarySig(nodes), "1|a:1|1;2|b:2|;");
  EXPECT_EQ(nodeLibrarySig({}), "");
  std::vector<NodeRecord> renamed = nodes;
  renamed[0].Region = "elsewhere";  // not part of the signature
  EXPECT_EQ(nodeLibrarySig(renamed), nodeLibrarySig(nodes));
  renamed[1].Enabled = true;
  EXPECT_NE(nodeLibrarySig(renamed), nodeLibrarySig(nodes));
}

TEST(VMTableNodeColumn, StartsAfterTheFirstThreeColumnsWithTwoPixelsOfSlack) {
  struct Case {
    int dpi;
    int start;
  };
  // The column start scales with DPI: 510 at 96 becomes 765 at 144, a factor of 1.5.
  for (const Case& c : std::vector<Case>{{96, 510}, {144, 765}}) {
    SCOPED_TRACE(c.dpi);
    EXPECT_EQ(vmNodeColStart(c.dpi), c.start);
    const screenRect table{100, 200, 100 + 2 * c.start, 500};
    // The hit area begins two pixels left of the column start. Vertically the table's top edge
    // counts as inside and its bottom edge as outside.
    EXPECT_TRUE(cursorOnVMNodeColumn(100 + c.start - 2, 250, table, c.dpi));
    EXPECT_FALSE(cursorOnVMNodeColumn(100 + c.start - 3, 250, table, c.dpi));
    EXPECT_TRUE(cursorOnVMNodeColumn(100 + c.start + 40, 200, table, c.dpi)) << "the top edge is inside";
    EXPECT_FALSE(cursorOnVMNodeColumn(100 + c.start + 40, 500, table, c.dpi)) << "the bottom edge is outside";
    EXPECT_FALSE(cursorOnVMNodeColumn(100 + c.start + 40, 199, table, c.dpi));
  }
}

}  // namespace
}  // namespace talvex::ui

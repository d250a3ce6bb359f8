// The nodes page's model over a real application state and store in a temporary folder: the tick's
// rows, each action's text and toast kind, the edit merge, the header check with a search, a real
// test job through a SOCKS5 front, and input far larger than a user types.
#include "ui/nodes/nodes_model.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "contracts/time.hpp"
#include "core/node_parser.hpp"
#include "support/missing_peer.hpp"
#include "support/stub_socks_node.hpp"
#include "support/tls_test_server.hpp"
#include "ui/dialogs/import_form.hpp"
#include "ui/headercheck/header_check_geometry.hpp"
#include "ui/nodes/node_table.hpp"
#include "ui/state/app_state_fixture.hpp"

namespace talvex::ui {
namespace {

using namespace std::chrono_literals;
using contracts::DateOnly;
using contracts::NodeRecord;
using test::StateRig;

// The day the model sees, fixed so that expiry filters do not follow the clock.
constexpr DateOnly kToday{2026, 12, 16};

}  // namespace

// Lets GoogleTest print a failing outcome as its text, kind and refresh flag. It sits in
// talvex::ui, outside the anonymous namespace, where argument-dependent lookup for nodesOutcome
// finds it.
void PrintTo(const nodesOutcome& outcome, std::ostream* out) {
  *out << "{\"" << outcome.text << "\", kind " << outcome.kind << (outcome.refresh ? ", refresh}" : "}");
}

namespace {

// Passed to the model as its source of today's date.
DateOnly fixedToday() { return kToday; }

// A node on a loopback port nobody listens on, with a fresh result so the state keeps it.
NodeRecord node(std::string id, std::string host, bool enabled, std::string health = "") {
  NodeRecord n = test::Node(std::move(id), 0, std::move(host));
  n.Enabled = enabled;
  // Health is set only when given; the empty default leaves the record as test::Node made it.
  if (!health.empty()) {
    n.LastHealth = std::move(health);
    n.LastCheckedAt = contracts::Now();
  }
  return n;
}

std::vector<std::string> idsOf(const std::vector<NodeRecord>& nodes) {
  std::vector<std::string> ids;
  for (const NodeRecord& n : nodes) ids.push_back(n.ID);
  return ids;
}

// The returned callback writes into the caller's string by reference, so that string must outlive
// every call; an empty status reports success.
ClipboardFn recordingClipboard(std::string& into) {
  return [&into](std::string_view text) -> contracts::Status {
    into = std::string(text);
    return {};
  };
}

// Always fails; its message is what the model appends after 复制节点失败：.
ClipboardFn failingClipboard() {
  return [](std::string_view) -> contracts::Status { return contracts::Error("剪贴板被占用"); };
}

// Gives the same answer to every confirmation, and when asked is given, records the prompt as
// title|text for the test to check.
ConfirmFn answering(bool yes, std::string* asked = nullptr) {
  return [yes, asked](std::string_view title, std::string_view text) {
    if (asked != nullptr) *asked = std::string(title) + "|" + std::string(text);
    return yes;
  };
}

// Acts as the import dialog: it parses text with acceptImport against the current library and
// returns the nodes, the skipped-line count and the acceptance.
ImportDialogFn pasting(std::string text) {
  return [text = std::move(text)](std::span<const NodeRecord> library) {
    importOutcome outcome = acceptImport(text, library);
    return importChoice{std::move(outcome.nodes), outcome.skipped, outcome.accepted};
  };
}

class NodesModelTest : public ::testing::Test {
 protected:
  // Seeds the store, opens the state on it and builds the model with the fixed day; the first
  // refresh fills the rows before any test reads them.
  void open(std::vector<NodeRecord> nodes) {
    rig_.Seed(std::move(nodes));
    state_ = rig_.Open();
    ASSERT_NE(state_, nullptr);
    model_ = std::make_unique<NodesModel>(*state_, fixedToday);
    model_->refresh();
  }
  // A job still running is cancelled and waited for, so no background test outlives the state it
  // reports to.
  void TearDown() override {
    if (state_ && state_->Job().has_value()) {
      state_->CancelJob();
      test::JobEnds(*state_);
    }
  }

  StateRig rig_;
  std::unique_ptr<AppState> state_;
  std::unique_ptr<NodesModel> model_;
};

// refresh returns true only when the shown rows change. The same list gives false and the search
// gives true; switching to the disabled filter keeps the single row 2, so it gives false again.
TEST_F(NodesModelTest, ATickOverTheSameListSearchFilterAndDayKeepsTheRows) {
  open({node("1", "127.0.0.1", true), node("2", "127.0.0.2", false)});
  EXPECT_EQ(idsOf(model_->rows()), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(model_->metrics().total, "2");
  EXPECT_EQ(model_->metrics().enabled, "1");
  EXPECT_FALSE(model_->refresh()) << "nothing changed";
  model_->setSearch("  127.0.0.2 ");
  EXPECT_EQ(model_->searchText(), "127.0.0.2");
  EXPECT_TRUE(model_->refresh());
  EXPECT_EQ(idsOf(model_->rows()), (std::vector<std::string>{"2"}));
  model_->setFilter(kFilterDisabled);
  EXPECT_FALSE(model_->refresh()) << "other filter, same rows: the table stays";
  // Ticking row 0 saves node 2 as enabled, which removes it from the disabled filter at the next
  // refresh.
  EXPECT_EQ(model_->setRowChecked(0, true), nodesOutcome{});
  EXPECT_TRUE(model_->refresh()) << "the saved flag empties the disabled filter";
  EXPECT_TRUE(model_->rows().empty());
  EXPECT_EQ(model_->metrics().enabled, "2");
}

// The cases share one state and run in order. Nodes 1 and 2 start ticked, so the copies, the
// expiry change and the confirmed delete count 2. After that delete only node 3, which is
// unticked, is left, so the last four cases refuse.
TEST_F(NodesModelTest, EachActionReportsItsTextWithItsOwnKind) {
  open({node("1", "127.0.0.1", true), node("2", "127.0.0.2", true), node("3", "127.0.0.3", false)});
  std::string clipboard;
  std::string asked;
  const NodeRecord first = state_->Nodes()->at(0);
  const std::string firstEndpoint = "127.0.0.1:" + std::to_string(first.Port);
  struct Case {
    const char* name;
    std::function<nodesOutcome()> act;
    nodesOutcome want;
  };
  const std::vector<Case> cases = {
      {"copy the ticked", [&] { return model_->copyChosen(recordingClipboard(clipboard)); },
       {"已复制 2 个节点", toastSuccess, false}},
      {"copy, clipboard busy", [&] { return model_->copyChosen(failingClipboard()); },
       {"复制节点失败：剪贴板被占用", toastError, false}},
      {"menu copy", [&] { return model_->copyNode(first, recordingClipboard(clipboard)); },
       {"已复制节点 " + firstEndpoint, toastSuccess, false}},
      {"delete declined", [&] { return model_->deleteChosen(answering(false, &asked)); }, {}},
      {"expiry dialog cancelled", [&] { return model_->changeExpiry([](auto) { return std::nullopt; }); }, {}},
      {"expiry set", [&] { return model_->changeExpiry([](auto) { return expiryPlan{"set", "2027-01-01", 0, 0}; }); },
       {"已修改 2 个节点的到期日期", toastSuccess, true}},
      {"edit saved", [&] { return model_->editNode(&first, [](const std::optional<NodeRecord>& n) { return n; }); },
       {"节点已保存", toastSuccess, true}},
      {"edit cancelled", [&] { return model_->editNode(nullptr, [](auto&) { return std::nullopt; }); }, {}},
      {"menu test of a node gone", [&] { return model_->testNode(node("99", "127.0.0.9", true)); },
       {"检测节点失败：所选节点不存在，可能已被删除。", toastError, false}},
      {"delete confirmed", [&] { return model_->deleteChosen(answering(true)); }, {"已删除 2 个节点", toastSuccess, true}},
      {"copy with none ticked", [&] { return model_->copyChosen(recordingClipboard(clipboard)); },
       {"请先勾选要复制的节点", toastError, false}},
      {"delete with none ticked", [&] { return model_->deleteChosen(answering(true)); },
       {"请先勾选要删除的节点", toastError, false}},
      {"expiry with none ticked", [&] { return model_->changeExpiry([](auto) { return expiryPlan{}; }); },
       {"请先勾选要修改到期日期的节点", toastError, false}},
      {"test with none ticked: the state's refusal", [&] { return model_->testChosen(); },
       {"请先选择节点。", toastError, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.act(), c.want);
  }
  EXPECT_EQ(asked, "删除节点|确定删除当前筛选结果中勾选的 2 个节点？此操作无法撤销。");
  EXPECT_EQ(idsOf(*state_->Nodes()), (std::vector<std::string>{"1"})) << "node 3 was left, renumbered";
  // The busy clipboard and the refusals write nothing, so the clipboard still holds the menu copy
  // of the first node.
  EXPECT_EQ(clipboard, core::Serialize(first));
}

TEST_F(NodesModelTest, CopyJoinsTheSerialisedNodesWithCrLf) {
  open({node("1", "127.0.0.1", true), node("2", "127.0.0.2", true)});
  std::string clipboard;
  ASSERT_EQ(model_->copyChosen(recordingClipboard(clipboard)).kind, toastSuccess);
  const NodeList nodes = state_->Nodes();
  // Two serialised nodes joined by CRLF, with no trailing separator.
  EXPECT_EQ(clipboard, core::Serialize(nodes->at(0)) + "\r\n" + core::Serialize(nodes->at(1)));
}

// A declined delete returns an empty outcome after asking with the node's host:port; a confirmed
// one returns no text but still asks for a refresh.
TEST_F(NodesModelTest, MenuDeleteNamesItsNodeAndRefreshesEitherWay) {
  open({node("1", "127.0.0.1", true), node("2", "127.0.0.2", true)});
  const NodeRecord second = state_->Nodes()->at(1);
  std::string asked;
  EXPECT_EQ(model_->deleteNode(second, answering(false, &asked)), nodesOutcome{});
  EXPECT_EQ(asked, "删除节点|确定删除节点「127.0.0.2:" + std::to_string(second.Port) + "」？此操作无法撤销。");
  const nodesOutcome deleted = model_->deleteNode(second, answering(true));
  EXPECT_TRUE(deleted.text.empty());
  EXPECT_TRUE(deleted.refresh);
  EXPECT_EQ(state_->Nodes()->size(), 1u);
}

// third is a copy taken before the library changed. After node 1 goes, current resolves it to the
// record now numbered 2, and deleteNode removes that same record, host 127.0.0.3.
TEST_F(NodesModelTest, MenuEntriesFollowTheirNodeThroughARenumbering) {
  open({node("1", "127.0.0.1", true), node("2", "127.0.0.2", true), node("3", "127.0.0.3", true)});
  const NodeRecord third = state_->Nodes()->at(2);  // taken when the menu opened
  ASSERT_TRUE(state_->DeleteNodes({"1"}).ok());      // the library renumbers under the menu
  ASSERT_EQ(state_->Nodes()->at(1).ID, "2");
  EXPECT_EQ(model_->current(third).ID, "2");
  EXPECT_TRUE(model_->deleteNode(third, answering(true)).text.empty());
  ASSERT_EQ(state_->Nodes()->size(), 1u);
  EXPECT_EQ(state_->Nodes()->at(0).Host, "127.0.0.2") << "row 3's node went, not the one now numbered 3";
}

// With the folder blocked, every save fails. A failed tick restores the row's old flag, select-all
// still asks for a refresh, a failed import does not, and each error text keeps its action's
// prefix.
TEST_F(NodesModelTest, StoreFailuresComeBackAsErrorsAndARowKeepsItsFlag) {
  open({node("1", "127.0.0.1", true), node("2", "127.0.0.2", false)});
  rig_.BlockFolder();
  const nodesOutcome toggled = model_->setRowChecked(1, true);
  EXPECT_TRUE(toggled.text.starts_with("保存失败：")) << toggled.text;
  EXPECT_EQ(toggled.kind, toastError);
  EXPECT_FALSE(model_->rows()[1].Enabled) << "the old flag is back";
  const nodesOutcome all = model_->selectAll(true);
  EXPECT_TRUE(all.text.starts_with("保存失败：")) << all.text;
  EXPECT_TRUE(all.refresh);
  const nodesOutcome deleted = model_->deleteChosen(answering(true));
  EXPECT_TRUE(deleted.text.starts_with("删除节点失败：")) << deleted.text;
  EXPECT_EQ(deleted.kind, toastError);
  const nodesOutcome imported = model_->importNodes(pasting("127.0.0.5|1080|u|p"));
  EXPECT_TRUE(imported.text.starts_with("批量导入失败：")) << imported.text;
  EXPECT_FALSE(imported.refresh);
  const nodesOutcome edited = model_->editNode(nullptr, [](auto&) { return node("", "127.0.0.6", true); });
  EXPECT_TRUE(edited.text.starts_with("保存节点失败：")) << edited.text;
  EXPECT_EQ(model_->setRowChecked(7, true), nodesOutcome{}) << "a row outside does nothing";
  rig_.UnblockFolder();
}

// The silent node keeps the first import's test job running. The second import therefore saves its
// node but cannot start a test, and testChosen is refused with the state's text; a cancelled
// dialog changes nothing.
TEST_F(NodesModelTest, ImportReportsStartedJobsSkippedLinesAndARunningJob) {
  // With a target, a test dials the node and waits for its greeting: a silent node holds the job.
  rig_.probeSettings.Targets = {{"egress.test", 443, "egress.test"}};
  talvex::test::StubSocksNode silent;
  open({});
  const std::string silentLine = "127.0.0.1|" + std::to_string(silent.port()) + "|u|p";
  EXPECT_EQ(model_->importNodes(pasting(silentLine + "\nnot a node line")),
            (nodesOutcome{"已导入 1 个节点，后台正在检测；1 行无法解析，已跳过", toastInfo, true}));
  EXPECT_EQ(model_->importNodes(pasting("127.0.0.2|1080|u|p")),
            (nodesOutcome{"已导入 1 个节点，但检测未能启动：已有节点任务正在执行，请等待完成或先取消。", toastError, true}));
  EXPECT_EQ(model_->testChosen(), (nodesOutcome{"已有节点任务正在执行，请等待完成或先取消。", toastError, false}));
  EXPECT_EQ(model_->importNodes([](auto) { return importChoice{}; }), nodesOutcome{}) << "cancelled";
  EXPECT_EQ(state_->Nodes()->size(), 2u);
}

// Node 5 is the only enabled, unexpired node whose last test failed: 1 and 2 read fine or slow, 3
// and 4 are disabled and 6 has expired.
TEST_F(NodesModelTest, TestAbnormalSkipsFineSlowDisabledAndExpiredNodesTickedOrNot) {
  NodeRecord expired = node("6", "127.0.0.6", true);
  expired.ExpiresOn = DateOnly{2026, 1, 1};
  open({node("1", "127.0.0.1", true, "正常"), node("2", "127.0.0.2", true, "延迟高"), node("3", "127.0.0.3", false, "正常"),
        node("4", "127.0.0.4", false), node("5", "127.0.0.5", true, "连接失败：拒绝连接"), expired});
  ASSERT_EQ(state_->Nodes()->at(1).StatusShort, "延迟高");
  const nodesOutcome started = model_->testAbnormal();
  // Disabled nodes show "已停用" whatever their last test: only node 5 is left.
  EXPECT_EQ(started, (nodesOutcome{"已开始后台检测 1 个节点", toastSuccess, true}));
  ASSERT_TRUE(test::JobEnds(*state_));
  // Only node 1, which reads 正常, matches this search, so there is nothing abnormal to test.
  model_->setSearch("127.0.0.1");
  EXPECT_EQ(model_->testAbnormal(), (nodesOutcome{"当前筛选结果中没有需要检测的异常节点", toastError, false}));
}

TEST_F(NodesModelTest, SelectAllWithASearchChangesOnlyTheShownNodes) {
  open({node("1", "127.0.0.1", false), node("2", "127.0.0.2", false), node("3", "127.0.0.21", false)});
  model_->setSearch("127.0.0.2");
  model_->refresh();
  EXPECT_EQ(model_->selection(), kHeaderCheckClear);
  EXPECT_EQ(model_->selectAll(true), (nodesOutcome{"", toastSuccess, true}));
  model_->refresh();
  EXPECT_EQ(model_->selection(), kHeaderCheckTicked);
  std::vector<bool> flags;
  for (const NodeRecord& n : *state_->Nodes()) flags.push_back(n.Enabled);
  EXPECT_EQ(flags, (std::vector<bool>{false, true, true}));
  // Unticking shown row 0, which is node 2, leaves one of two rows ticked, hence mixed.
  ASSERT_EQ(model_->setRowChecked(0, false), nodesOutcome{});
  model_->refresh();
  EXPECT_EQ(model_->selection(), kHeaderCheckMixed);
  // An empty view is clear and has nothing ticked, even though nodes 2 and 3 stay enabled.
  model_->setSearch("nothing matches");
  model_->refresh();
  EXPECT_EQ(model_->selection(), kHeaderCheckClear);
  EXPECT_TRUE(model_->checkedVisible().empty());
}

// When replacing, the edited node takes its ID's place, or is appended when that ID is gone; a new
// node is appended even with a duplicate ID. The status texts of every node are cleared, not only
// the edited one's.
TEST(MergeEditedNode, KeepsTheIDAppendsWhenGoneAndClearsStatusTexts) {
  NodeRecord a = test::Node("1");
  a.StatusShort = "正常";
  a.StatusDetail = "ok";
  NodeRecord b = test::Node("2");
  NodeRecord editedA = a;
  editedA.Region = "改";
  NodeRecord gone = test::Node("7");
  struct Case {
    const char* name;
    bool replacing;
    NodeRecord edited;
    std::vector<std::string> ids;
    std::vector<std::string> regions;
  };
  const std::vector<Case> cases = {
      {"replaced in place", true, editedA, {"1", "2"}, {"改", b.Region}},
      {"an ID no longer listed is appended", true, gone, {"1", "2", "7"}, {a.Region, b.Region, gone.Region}},
      {"a new node is appended", false, editedA, {"1", "2", "1"}, {a.Region, b.Region, "改"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<NodeRecord> merged = mergeEditedNode({a, b}, c.replacing, c.edited);
    EXPECT_EQ(idsOf(merged), c.ids);
    std::vector<std::string> regions;
    for (const NodeRecord& n : merged) {
      regions.push_back(n.Region);
      EXPECT_TRUE(n.StatusShort.empty());
      EXPECT_TRUE(n.StatusDetail.empty());
    }
    EXPECT_EQ(regions, c.regions);
  }
}

// Needs the certificate tool to build the TLS server; without it the test is skipped.
TEST_F(NodesModelTest, TestThroughASocksFrontShowsTheJobThenNormalAndALatency) {
  if (!talvex::test::TlsTestServer::CertificateToolAvailable()) {
    TALVEX_SKIP_MISSING_TOOL(talvex::test::TlsTestServer::kCertificateTool);
  }
  // The TLS server answers through its own SOCKS5 front, so node 1, pointed at its port, reaches
  // the egress.test target, while node 2 points at the silent stub.
  talvex::test::TlsTestServer front({.host_name = "egress.test", .socks5_front = true});
  talvex::test::StubSocksNode silent;
  rig_.probeSettings.Targets = {{"127.0.0.1", front.port(), "egress.test"}};
  rig_.probeSettings.CAFile = front.ca_file();
  open({node("1", "127.0.0.1", true), node("2", "127.0.0.1", true)});
  // The seeded nodes are saved again with the front's and the stub's ports before any test.
  std::vector<NodeRecord> nodes = *state_->Nodes();
  nodes[0].Port = front.port();
  nodes[1].Port = silent.port();
  ASSERT_TRUE(state_->SaveNodes(nodes).ok());
  model_->refresh();
  // Testing one node gives a one-node job, so the card reads 0 of 1 before it finishes.
  EXPECT_EQ(model_->testNode(state_->Nodes()->at(0)).kind, toastSuccess);
  const std::optional<jobCardTexts> card = model_->job();
  ASSERT_TRUE(card.has_value());
  EXPECT_EQ(card->title, "批量检测进行中");
  EXPECT_EQ(card->count, "已完成 0 / 1");
  ASSERT_TRUE(test::JobEnds(*state_));
  EXPECT_FALSE(model_->job().has_value()) << "the card hides once the job ended";
  // The results merge into the library just after the job reports its end.
  EXPECT_TRUE(engine::test::Eventually([&] { return state_->Nodes()->at(0).LastHealth != "未验证"; }, 5s));
  EXPECT_TRUE(model_->refresh());
  EXPECT_EQ(nodeCellText(model_->rows()[0], 7), "正常");
  EXPECT_NE(nodeCellText(model_->rows()[0], 6), "—");
  // Only node 1 has a latency, so the truncated mean equals its own cell.
  EXPECT_EQ(model_->metrics().latency, nodeCellText(model_->rows()[0], 6));

  // A cancel before the silent node answers leaves it untested.
  EXPECT_EQ(model_->testChosen().kind, toastSuccess);
  // The job waits on the silent node until cancelled; the second CancelJob comes after the job has
  // already ended.
  state_->CancelJob();
  ASSERT_TRUE(test::JobEnds(*state_));
  state_->CancelJob();
  model_->refresh();
  EXPECT_EQ(nodeCellText(model_->rows()[1], 7), "未验证");
  EXPECT_EQ(nodeCellText(model_->rows()[0], 7), "正常") << "the earlier result stays";
}

TEST_F(NodesModelTest, TakesAHundredThousandPastedLinesAndHugeFields) {
  open({});
  std::string text;
  // Every line differs only in its user name, giving 100'000 nodes.
  for (int i = 0; i < 100'000; ++i) text += "127.0.0.1|1|user" + std::to_string(i) + "|pw\n";
  const nodesOutcome imported = model_->importNodes(pasting(text));
  EXPECT_EQ(imported.text, "已导入 100000 个节点，后台正在检测");
  // The import starts a test job over all of them; it is cancelled and given up to 60 s to end.
  state_->CancelJob();
  ASSERT_TRUE(test::JobEnds(*state_, 60s));
  EXPECT_TRUE(model_->refresh());
  EXPECT_EQ(model_->rows().size(), 100'000u);
  EXPECT_EQ(model_->metrics().total, "100000");

  // Keeps only the first three nodes, one of them with a 10'000-character region.
  std::vector<NodeRecord> nodes(state_->Nodes()->begin(), state_->Nodes()->begin() + 3);
  nodes[0].Region = std::string(10'000, 'r');
  ASSERT_TRUE(state_->SaveNodes(nodes).ok());
  // A 1 MiB search is longer than any field, so nothing matches; the refresh returns true because
  // the rows shrank from 100'000 to none.
  model_->setSearch(std::string(1 << 20, 'r'));
  EXPECT_TRUE(model_->refresh());
  EXPECT_TRUE(model_->rows().empty());
  // 9'999 uppercase R form a case-insensitive substring of the lowercase region; the region cell
  // then shows all 10'000 characters, uncut.
  model_->setSearch(std::string(9'999, 'R'));
  model_->refresh();
  ASSERT_EQ(model_->rows().size(), 1u);
  EXPECT_EQ(nodeCellText(model_->rows()[0], 5).size(), 10'000u);
}

}  // namespace
}  // namespace talvex::ui

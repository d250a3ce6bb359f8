// The nodes page's model: the tick's rows and every action's outcome.
#include "ui/nodes/nodes_model.hpp"

#include <algorithm>
#include <utility>

#include "contracts/format.hpp"
#include "contracts/nodestatus.hpp"
#include "contracts/text.hpp"
#include "core/node_parser.hpp"
#include "ui/nodes/node_table.hpp"

namespace talvex::ui {
namespace {

using contracts::NodeRecord;

constexpr std::string_view kDeleteTitle = "删除节点";

// A failure joins a fixed prefix to the error's message, as an error toast that asks for no
// refresh; refused is the same without a prefix, and done is a success toast that asks for one.
nodesOutcome failed(std::string_view prefix, const contracts::Error& error) {
  return {std::string(prefix) + error.message(), toastError, false};
}

nodesOutcome refused(std::string_view text) { return {std::string(text), toastError, false}; }

nodesOutcome done(std::string text) { return {std::move(text), toastSuccess, true}; }

std::vector<std::string> idsOf(const std::vector<NodeRecord>& nodes) {
  std::vector<std::string> ids;
  ids.reserve(nodes.size());
  for (const NodeRecord& node : nodes) ids.push_back(node.ID);
  return ids;
}

std::string endpointOf(const NodeRecord& node) { return contracts::Format("%v:%v", node.Host, node.Port); }

// A test job's start: its message on success, the state's refusal as an error otherwise.
nodesOutcome started(contracts::Result<std::string> start) {
  // The state's refusal text is shown alone, without a prefix.
  if (!start) return refused(start.error().message());
  return done(std::move(*start));
}

}  // namespace

std::vector<NodeRecord> mergeEditedNode(const std::vector<NodeRecord>& library, bool replacing,
                                        const NodeRecord& edited) {
  std::vector<NodeRecord> merged;
  merged.reserve(library.size() + 1);
  bool found = false;
  for (const NodeRecord& node : library) {
    // When replacing, every library row with the edited ID is swapped for the edited node.
    if (replacing && node.ID == edited.ID) {
      merged.push_back(edited);
      found = true;
    } else {
      merged.push_back(node);
    }
    // Every row of the result has its short and detailed status cleared, edited or not.
    merged.back().StatusShort.clear();
    merged.back().StatusDetail.clear();
  }
  // The edited node is appended when not replacing, or when no row had its ID.
  if (!found) {
    merged.push_back(edited);
    merged.back().StatusShort.clear();
    merged.back().StatusDetail.clear();
  }
  return merged;
}

NodesModel::NodesModel(AppState& state, std::function<contracts::DateOnly()> today)
    : state_(state), today_(std::move(today)) {}

bool NodesModel::refresh() {
  NodeList nodes = state_.Nodes();
  const contracts::DateOnly day = today_();
  // The state hands out one shared list per commit: the same list, search, filter and day give
  // the same rows.
  if (nodes == lastList_ && search_ == lastSearch_ && filter_ == lastFilter_ && day == lastDay_) return false;
  // Metrics depend only on the list, so a new search, filter or day does not recompute them.
  if (nodes != lastList_) metrics_ = metricsOf(*nodes);
  std::vector<NodeRecord> shown = filterNodeList(*nodes, search_, filter_, day);
  lastList_ = std::move(nodes);
  lastSearch_ = search_;
  lastFilter_ = filter_;
  lastDay_ = day;
  std::string signature = rowsSignature(shown);
  // The inputs are stored even when the rows turn out equal, so the next call with the same inputs
  // stops at the early return; an equal signature leaves rows_ untouched and reports no change.
  if (signature == lastSig_) return false;
  lastSig_ = std::move(signature);
  rows_ = std::move(shown);
  return true;
}

int NodesModel::selection() const { return selectionState(rows_); }

std::optional<jobCardTexts> NodesModel::job() const { return jobCardFor(state_.Job()); }

void NodesModel::setSearch(std::string_view text) { search_ = std::string(contracts::TrimSpace(text)); }

std::vector<NodeRecord> NodesModel::visibleNodes() const {
  // Unlike rows_, this reads the state's current list and day at each call.
  return filterNodeList(*state_.Nodes(), search_, filter_, today_());
}

std::vector<NodeRecord> NodesModel::checkedVisible() const {
  std::vector<NodeRecord> chosen = visibleNodes();
  // A node's Enabled flag is its row check, so the checked rows are the enabled ones among the
  // visible.
  std::erase_if(chosen, [](const NodeRecord& node) { return !node.Enabled; });
  return chosen;
}

nodesOutcome NodesModel::setRowChecked(int row, bool enabled) {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return {};
  NodeRecord& node = rows_[static_cast<std::size_t>(row)];
  const bool before = node.Enabled;
  // The row is set before saving and restored to its previous value when the save fails.
  node.Enabled = enabled;
  contracts::Status saved = state_.SetEnabled({node.ID}, enabled);
  if (saved.ok()) return {};
  node.Enabled = before;
  return failed("保存失败：", saved.error());
}

nodesOutcome NodesModel::selectAll(bool enabled) {
  contracts::Status saved = state_.SetEnabled(idsOf(visibleNodes()), enabled);
  nodesOutcome outcome = saved.ok() ? nodesOutcome{} : failed("保存失败：", saved.error());
  // The outcome asks for a refresh whether or not the save succeeded.
  outcome.refresh = true;
  return outcome;
}

nodesOutcome NodesModel::importNodes(const ImportDialogFn& dialog) {
  NodeList library = state_.Nodes();
  const importChoice choice = dialog(*library);
  // A cancelled dialog or an empty pick does nothing.
  if (!choice.accepted || choice.nodes.empty()) return {};
  contracts::Result<std::vector<std::string>> stored = state_.ImportNodes(choice.nodes);
  if (!stored) return failed("批量导入失败：", stored.error());
  nodesOutcome outcome;
  // When the state returns no IDs, no test starts and the count is the dialog's; otherwise it is
  // the number of returned IDs.
  if (stored->empty()) {
    outcome = done(contracts::Format("已导入 %v 个节点", choice.nodes.size()));
  } else if (contracts::Result<std::string> start = state_.StartTest(*stored, "import"); !start) {
    // A test that fails to start still reports the import, as an error toast that asks for a
    // refresh.
    outcome = {contracts::Format("已导入 %v 个节点，但检测未能启动：%v", stored->size(), start.error().message()),
               toastError, true};
  } else {
    outcome = done(contracts::Format("已导入 %v 个节点，后台正在检测", stored->size()));
  }
  // The dialog's own note of the dropped lines would be replaced by this toast at once.
  if (choice.skipped > 0) {
    outcome.text += contracts::Format("；%v 行无法解析，已跳过", choice.skipped);
    // Skipped lines turn a success into an info toast, but an error stays an error.
    if (outcome.kind != toastError) outcome.kind = toastInfo;
  }
  return outcome;
}

nodesOutcome NodesModel::copyChosen(const ClipboardFn& put) {
  const std::vector<NodeRecord> chosen = checkedVisible();
  if (chosen.empty()) return refused("请先勾选要复制的节点");
  std::string text;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    // Nodes are serialized one per line, joined with CR LF; the copy asks for no refresh.
    if (i > 0) text += "\r\n";
    text += core::Serialize(chosen[i]);
  }
  contracts::Status copied = put(text);
  if (!copied.ok()) return failed("复制节点失败：", copied.error());
  return {contracts::Format("已复制 %v 个节点", chosen.size()), toastSuccess, false};
}

nodesOutcome NodesModel::testChosen() { return started(state_.StartTest(idsOf(checkedVisible()), "test")); }

nodesOutcome NodesModel::testAbnormal() {
  const contracts::DateOnly today = today_();
  std::vector<std::string> ids;
  for (const NodeRecord& node : visibleNodes()) {
    // Visible nodes are taken whatever their check; those whose status is OK, high latency or
    // disabled are skipped, so an untested node with an empty status is included.
    const std::string_view status = node.StatusShort;
    if (status == contracts::kNodeStatusOK || status == contracts::kNodeStatusHighLatency ||
        status == contracts::kNodeStatusDisabled) {
      continue;
    }
    // A node that expired before today is skipped too; one that expires today is kept.
    if (node.ExpiresOn && contracts::Before(*node.ExpiresOn, today)) continue;
    ids.push_back(node.ID);
  }
  if (ids.empty()) return refused("当前筛选结果中没有需要检测的异常节点");
  return started(state_.StartTest(ids, "incremental"));
}

nodesOutcome NodesModel::deleteChosen(const ConfirmFn& confirm) {
  const std::vector<NodeRecord> chosen = checkedVisible();
  if (chosen.empty()) return refused("请先勾选要删除的节点");
  if (!confirm(kDeleteTitle, contracts::Format("确定删除当前筛选结果中勾选的 %v 个节点？此操作无法撤销。", chosen.size()))) {
    return {};
  }
  contracts::Status deleted = state_.DeleteNodes(idsOf(chosen));
  if (!deleted.ok()) return failed("删除节点失败：", deleted.error());
  return done(contracts::Format("已删除 %v 个节点", chosen.size()));
}

nodesOutcome NodesModel::changeExpiry(const ExpiryDialogFn& dialog) {
  const std::vector<NodeRecord> chosen = checkedVisible();
  if (chosen.empty()) return refused("请先勾选要修改到期日期的节点");
  const std::optional<expiryPlan> plan = dialog(chosen);
  if (!plan) return {};
  contracts::Result<std::int32_t> changed = state_.SetExpiry(idsOf(chosen), plan->mode, plan->date, plan->days, plan->months);
  if (!changed) return failed(kExpiryFailedPrefix, changed.error());
  // The toast counts what the state reports as changed, not the number chosen.
  return done(contracts::Format("已修改 %v 个节点的到期日期", *changed));
}

nodesOutcome NodesModel::editNode(const NodeRecord* node, const NodeDialogFn& dialog) {
  std::optional<NodeRecord> given;
  // No node means a new one: the dialog gets none and the result is appended rather than
  // replacing.
  if (node != nullptr) given = *node;
  const std::optional<NodeRecord> edited = dialog(given);
  if (!edited) return {};
  // The merge starts from the state's current list, not the shown rows.
  contracts::Status saved = state_.SaveNodes(mergeEditedNode(*state_.Nodes(), given.has_value(), *edited));
  if (!saved.ok()) return failed("保存节点失败：", saved.error());
  return done("节点已保存");
}

NodeRecord NodesModel::current(const NodeRecord& node) const {
  // Looks the node up again in the current library: first by the same ID and endpoint key, then by
  // endpoint key alone, falling back to the given copy.
  const std::string key = nodeEndpointKey(node);
  NodeList library = state_.Nodes();
  for (const NodeRecord& listed : *library) {
    if (listed.ID == node.ID && nodeEndpointKey(listed) == key) return listed;
  }
  for (const NodeRecord& listed : *library) {
    if (nodeEndpointKey(listed) == key) return listed;
  }
  return node;
}

nodesOutcome NodesModel::copyNode(const NodeRecord& node, const ClipboardFn& put) {
  contracts::Status copied = put(core::Serialize(node));
  if (!copied.ok()) return failed("复制节点失败：", copied.error());
  return {"已复制节点 " + endpointOf(node), toastSuccess, false};
}

nodesOutcome NodesModel::testNode(const NodeRecord& node) {
  // The test uses current(node)'s ID, which can be another node's when only the endpoint key
  // matched.
  contracts::Result<std::string> start = state_.StartTest({current(node).ID}, "test");
  if (!start) return failed("检测节点失败：", start.error());
  return done(std::move(*start));
}

nodesOutcome NodesModel::deleteNode(const NodeRecord& node, const ConfirmFn& confirm) {
  // The confirm names the given node's endpoint, while the deletion uses current(node)'s ID.
  if (!confirm(kDeleteTitle, "确定删除节点「" + endpointOf(node) + "」？此操作无法撤销。")) return {};
  contracts::Status deleted = state_.DeleteNodes({current(node).ID});
  nodesOutcome outcome = deleted.ok() ? nodesOutcome{} : failed("删除节点失败：", deleted.error());
  // The outcome asks for a refresh whether or not the deletion succeeded.
  outcome.refresh = true;
  return outcome;
}

}  // namespace talvex::ui

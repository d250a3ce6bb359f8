// NodesModel: the nodes page without its widgets. It keeps the search text, the filter and the rows
// last handed to the table, works each tick out of the state's shared node list, and carries out
// every action through the application state, returning the text and the toast kind the page
// shows. What needs a window (the dialogs, the confirmation box, the clipboard) comes in as a
// function, so the whole page runs on linux over a real state. Window thread only; the state must
// outlive the model.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/dateonly.hpp"
#include "contracts/models.hpp"
#include "contracts/result.hpp"
#include "ui/dialogs/expiry_form.hpp"
#include "ui/nodes/node_job_texts.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toast/toast_geometry.hpp"

namespace talvex::ui {

// What an action reports: nothing when the text is blank, else a toast of `kind`; `refresh` when
// the page refreshes after it.
struct nodesOutcome {
  std::string text;
  ToastKind kind = toastSuccess;
  bool refresh = false;

  friend bool operator==(const nodesOutcome&, const nodesOutcome&) = default;
};

// What the import dialog gave back.
struct importChoice {
  std::vector<contracts::NodeRecord> nodes;
  int skipped = 0;  // lines that could not be parsed
  bool accepted = false;
};

using ImportDialogFn = std::function<importChoice(std::span<const contracts::NodeRecord> library)>;
using ExpiryDialogFn = std::function<std::optional<expiryPlan>(std::span<const contracts::NodeRecord> chosen)>;
using NodeDialogFn = std::function<std::optional<contracts::NodeRecord>(const std::optional<contracts::NodeRecord>&)>;
using ConfirmFn = std::function<bool(std::string_view title, std::string_view text)>;
// Puts text on the clipboard.
using ClipboardFn = std::function<contracts::Status(std::string_view text)>;

// The library with the dialog's result `edited` saved into it: status texts cleared, the node of
// the same ID replaced when `replacing`, else (or when that ID is gone) `edited` appended.
std::vector<contracts::NodeRecord> mergeEditedNode(const std::vector<contracts::NodeRecord>& library,
                                                   bool replacing, const contracts::NodeRecord& edited);

class NodesModel {
 public:
  explicit NodesModel(AppState& state, std::function<contracts::DateOnly()> today = contracts::Today);

  // The tick's reading of the state: true when the shown rows differ from the last ones (the table
  // resets then). The rows are worked out again only when the list, the search, the filter or the
  // day changed.
  bool refresh();
  const std::vector<contracts::NodeRecord>& rows() const { return rows_; }
  const nodeMetrics& metrics() const { return metrics_; }
  // The header check's state for the rows.
  int selection() const;
  std::optional<jobCardTexts> job() const;
  // The day the rows were last worked out for (the expiry colours use it).
  const contracts::DateOnly& day() const { return lastDay_; }

  void setSearch(std::string_view text);
  const std::string& searchText() const { return search_; }
  void setFilter(int index) { filter_ = index; }
  int filterIndex() const { return filter_; }

  // The nodes of a fresh list that pass the search and the filter, and those of them enabled.
  std::vector<contracts::NodeRecord> visibleNodes() const;
  std::vector<contracts::NodeRecord> checkedVisible() const;

  // A row's check box: the row's flag changes in the model's copy and is saved; a failed save puts
  // it back and reports "保存失败：…". No text on success.
  nodesOutcome setRowChecked(int row, bool enabled);
  // The header check: every shown node enabled or disabled.
  nodesOutcome selectAll(bool enabled);

  nodesOutcome importNodes(const ImportDialogFn& dialog);
  nodesOutcome copyChosen(const ClipboardFn& put);
  nodesOutcome testChosen();
  nodesOutcome testAbnormal();
  nodesOutcome deleteChosen(const ConfirmFn& confirm);
  nodesOutcome changeExpiry(const ExpiryDialogFn& dialog);
  // The node dialog for `node` (none: a new node) and the merge of its result.
  nodesOutcome editNode(const contracts::NodeRecord* node, const NodeDialogFn& dialog);

  // The library's node now at the endpoint of `node` (a delete renumbers the IDs), or `node` as it
  // is when that endpoint is gone.
  contracts::NodeRecord current(const contracts::NodeRecord& node) const;
  // The row menu's entries, on the node taken when the menu opened (its endpoint, as current finds it).
  nodesOutcome copyNode(const contracts::NodeRecord& node, const ClipboardFn& put);
  nodesOutcome testNode(const contracts::NodeRecord& node);
  nodesOutcome deleteNode(const contracts::NodeRecord& node, const ConfirmFn& confirm);

 private:
  AppState& state_;
  std::function<contracts::DateOnly()> today_;
  std::string search_;
  int filter_ = 0;

  // What the rows were last worked out from.
  NodeList lastList_;
  std::string lastSearch_;
  int lastFilter_ = -1;
  contracts::DateOnly lastDay_;
  std::string lastSig_;
  std::vector<contracts::NodeRecord> rows_;
  nodeMetrics metrics_;
};

}  // namespace talvex::ui

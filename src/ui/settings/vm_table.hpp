// The VM box's table and node choices as plain values: the rows and their cells, the table model
// the toolkit's table shows, the node combo's and the node picker's entries, the node library's
// signature and where the "分配节点" column starts. The window side (win/settings_page) hands these
// to the widgets, so every rule is tested everywhere.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/models.hpp"
#include "uikit/row_model.hpp"

namespace talvex::ui {

struct vmColumn {
  std::string_view title;
  int width = 0;  // 96-DPI units; the last column takes the rest of the table
};

inline constexpr int kVMColumnCount = 4;
inline constexpr int kVMNodeColumn = 3;
inline constexpr std::array<vmColumn, kVMColumnCount> kVMColumns{{
    {"名称", 240},
    {"虚拟机网络配置", 170},
    {"状态", 100},
    {"分配节点", 120},
}};

// One row of the table.
struct vmRow {
  contracts::VMInstance instance;
  std::string nodeID;    // the bound node, empty when unbound
  std::string nodeHost;  // that node's Host, empty when no node has the ID
  int order = 0;         // the row's position, from 1
  contracts::VMNetworkResult network;
  bool hasNetwork = false;

  friend bool operator==(const vmRow&, const vmRow&) = default;
};

// The text of `column` for `row`; the empty text for another column.
std::string vmCellText(const vmRow& row, int column);

// The rows for `visible` (in order) under `rules` (a later rule for one VM wins, IDs compared in
// lower case), `nodes` and the profile's results (looked up by the VM's ID as it stands).
std::vector<vmRow> buildVMRows(std::span<const contracts::VMInstance> visible, std::span<const contracts::VMRule> rules,
                               std::span<const contracts::NodeRecord> nodes,
                               const std::map<std::string, contracts::VMNetworkResult>& results);

// The table's rows; a row's key is its VM's lower-cased ID.
class VMTableModel : public uikit::RowModel {
 public:
  const std::vector<vmRow>& rows() const { return rows_; }
  // Takes `rows`; false (keeping the old ones) when they equal the rows held.
  bool replace(std::vector<vmRow> rows);
  // The row at `index`, or null outside the rows.
  const vmRow* at(std::optional<int> index) const;

  int rowCount() const override { return static_cast<int>(rows_.size()); }
  std::string text(int row, int column) const override;
  std::string key(int row) const override;

 private:
  std::vector<vmRow> rows_;
};

// The VMs of `vms`, in order, whose lower-cased ID is not among the lower-cased `excluded`.
std::vector<contracts::VMInstance> filterExcludedVMs(std::span<const contracts::VMInstance> vms,
                                                     std::span<const std::string> excluded);

// One entry of the node combo or the node picker: its text and the node behind it (empty: unbind).
struct nodeMenuItem {
  std::string label;
  std::string nodeID;

  friend bool operator==(const nodeMenuItem&, const nodeMenuItem&) = default;
};

// "不分配节点", then "<ID> · <Host>:<Port>" for each enabled node in list order. The combo shows
// the labels and keeps the node IDs as its `nodeIDs`; the picker numbers them from 1.
std::vector<nodeMenuItem> nodeChoices(std::span<const contracts::NodeRecord> nodes);
// The entry the picker checks for a row bound to `nodeID`: the first with that ID, else the first.
std::size_t checkedChoice(std::span<const nodeMenuItem> choices, std::string_view nodeID);
// The entry a picker command names (1 is the first), none for a command outside the entries.
std::optional<nodeMenuItem> pickedChoice(std::span<const nodeMenuItem> choices, unsigned command);

// "<ID>|<Host>:<Port>|<1 when enabled>;" for each node in list order, joined.
std::string nodeLibrarySig(std::span<const contracts::NodeRecord> nodes);

// Where the "分配节点" column starts in the table's window: the first three columns' widths, each
// scaled to `dpi`.
int vmNodeColStart(int dpi);

// A screen rectangle as the system gives it: left and top inside, right and bottom outside.
struct screenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// Whether a cursor at (x, y) on the screen is over the node column of a table whose window covers
// `table` at `dpi`: between its top and bottom, and at most 2 pixels left of the column's start or
// anywhere right of it.
bool cursorOnVMNodeColumn(int x, int y, const screenRect& table, int dpi);

}  // namespace talvex::ui

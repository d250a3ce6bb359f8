// The status list's rows: the proxied processes (modes 0 to 2), either as a flattened tree or as
// parents whose direct children fold away, or the online virtual machines (mode 3); the cells the
// table shows of them, the signature that tells when the list changed, and the byte counts' text.
// Portable; any thread.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "contracts/models.hpp"

namespace talvex::ui {

struct StatusRow : contracts::AssignmentSnapshot {
  std::string NodeIP;     // the "节点 IP" cell
  bool IsVM = false;
  bool IsChild = false;   // shown as a child of another row
  bool IsSubRow = false;  // an unfolded child under its parent
  bool HasKids = false;   // a parent whose children can be unfolded
  bool Expanded = false;  // its children follow it
  std::string VMID;       // the VM's ID for a VM row; names the row across resets
};

// Node ID to the node's host.
using HostByID = std::unordered_map<std::string, std::string>;
// Parent process IDs whose children are unfolded.
using ExpandedSet = std::set<std::int32_t>;

// The aggregated state for a parent that has one, else the row's own.
const std::string& stateText(const StatusRow& row);
// (sent, received): the aggregated counts for a parent, else the row's own.
std::pair<std::int64_t, std::int64_t> traffic(const StatusRow& row);

// Modes 0 to 2. With `independent` every process gets a row, children depth first under their
// parents (by process ID); otherwise the roots, each followed by its direct children when its ID is
// in `expanded`. Either way a process whose parent chain loops and reaches no root gets a row of its
// own after the rest, in the assignments' order.
std::vector<StatusRow> buildProcessRows(std::span<const contracts::AssignmentSnapshot> assignments, bool independent,
                                        const ExpandedSet& expanded, const HostByID& hostByID);
// Mode 3: one row per online VM, in order.
std::vector<StatusRow> buildVMRows(std::span<const contracts::VMStatusEntry> vmRows, const HostByID& hostByID);

// One line per row of every value the cells show, the row's flags and its child count.
std::string statusRowsSignature(std::span<const StatusRow> rows);
// "0 B", "1.5 KB", "117.74 MB": the unit chosen before rounding to two decimals, TB the largest;
// negative counts read as 0.
std::string formatBytes(std::int64_t count);
std::string_view boolText(bool flag);

// The table's columns: titles and widths (96-DPI units).
struct StatusColumn {
  std::string_view title;
  int width;
};
inline constexpr StatusColumn kStatusColumns[] = {
    {"PID", 80}, {"进程", 257}, {"节点 IP", 236}, {"状态", 247}, {"上行", 103}, {"下行", 103},
};
inline constexpr int kStatusColumnCount = 6;

// A cell's text; any other column gives the empty text.
std::string statusCellText(const StatusRow& row, int column);
// What names the row across resets: the process ID with its creation time, or the VM's ID.
std::string statusRowKey(const StatusRow& row);

}  // namespace talvex::ui

/*
 * Turns the engine's assignments or VM entries into the table's rows, and the rows into cell text,
 * a signature and a key. Process rows start from a forest built once per call, with parents found
 * through the first assignment carrying each ID, and roots and children sorted by process ID. The
 * flattened form walks the forest depth first. The folded form lists roots with their direct
 * children when unfolded, then adds rows for processes caught in a parent loop. Cells, signature
 * and key read a row through stateText and traffic, so parents show their aggregated values
 * everywhere.
 */
#include "ui/status/status_rows.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "contracts/text.hpp"
#include "ui/status/status_texts.hpp"

namespace talvex::ui {

namespace {

using contracts::AssignmentSnapshot;

// The map's non-empty host wins, then the caller's fallback, then the no-address mark. The
// reference points into the map, the fallback or a static string.
const std::string& hostOr(const HostByID& hostByID, const std::string& nodeID, const std::string& fallback) {
  static const std::string none(kNoNodeAddress);
  if (auto found = hostByID.find(nodeID); found != hostByID.end() && !found->second.empty()) return found->second;
  return fallback.empty() ? none : fallback;
}

StatusRow rowOf(const AssignmentSnapshot& assignment, const HostByID& hostByID) {
  StatusRow row;
  // Copies the assignment into the row's base part, leaving the row's own fields at their
  // defaults.
  static_cast<AssignmentSnapshot&>(row) = assignment;
  row.NodeIP = hostOr(hostByID, assignment.NodeID, {});
  return row;
}

// Who is whose parent, with the roots and each parent's children sorted by process ID.
struct ProcessForest {
  std::unordered_map<std::int32_t, std::size_t> firstByID;  // the first assignment with each ID
  std::vector<std::size_t> roots;
  std::unordered_map<std::int32_t, std::vector<std::size_t>> children;
  std::vector<bool> isRoot;
};

ProcessForest forestOf(std::span<const AssignmentSnapshot> assignments) {
  ProcessForest forest;
  forest.firstByID.reserve(assignments.size());
  // emplace keeps the first index when an ID repeats.
  for (std::size_t i = 0; i < assignments.size(); ++i) forest.firstByID.emplace(assignments[i].Process.ProcessID, i);
  forest.isRoot.assign(assignments.size(), false);
  for (std::size_t i = 0; i < assignments.size(); ++i) {
    const std::int32_t parent = assignments[i].ParentProcessID;
    // For example, with 10 (parent 0), 20 (parent 10) and 30 (parent 99), the roots are 10 and 30,
    // and children[10] holds 20.
    if (parent == 0 || !forest.firstByID.contains(parent)) {
      forest.isRoot[i] = true;
      forest.roots.push_back(i);
    } else {
      forest.children[parent].push_back(i);
    }
  }
  const auto byID = [&assignments](std::size_t a, std::size_t b) {
    return assignments[a].Process.ProcessID < assignments[b].Process.ProcessID;
  };
  // A stable sort keeps assignment order among equal IDs.
  std::stable_sort(forest.roots.begin(), forest.roots.end(), byID);
  for (auto& [parent, list] : forest.children) std::stable_sort(list.begin(), list.end(), byID);
  return forest;
}

// Whether each assignment's parent chain ends at a root; a chain that comes back on itself does not.
std::vector<bool> reachesRoot(std::span<const AssignmentSnapshot> assignments, const ProcessForest& forest) {
  enum Mark : unsigned char { kUnknown, kWalking, kReaches, kLoops };
  std::vector<Mark> marks(assignments.size(), kUnknown);
  std::vector<std::size_t> chain;
  for (std::size_t start = 0; start < assignments.size(); ++start) {
    chain.clear();
    std::size_t at = start;
    Mark outcome = kLoops;
    while (true) {
      // A chain that runs into an already settled assignment takes its outcome.
      if (marks[at] == kReaches || marks[at] == kLoops) {
        outcome = marks[at];
        break;
      }
      // Meeting kWalking means the walk came back on itself, so outcome stays kLoops.
      if (marks[at] == kWalking) break;  // back on this walk's own chain
      if (forest.isRoot[at]) {
        outcome = kReaches;
        marks[at] = kReaches;
        break;
      }
      marks[at] = kWalking;
      chain.push_back(at);
      // at() cannot fail here, because an assignment is a non-root only when its parent ID is in
      // firstByID.
      at = forest.firstByID.at(assignments[at].ParentProcessID);
    }
    // For example, 5 with parent 6 and 6 with parent 5, neither a root, walks 5, 6, then 5 again,
    // and both are marked kLoops.
    for (const std::size_t walked : chain) marks[walked] = outcome;
  }
  std::vector<bool> reaches(assignments.size());
  for (std::size_t i = 0; i < marks.size(); ++i) reaches[i] = marks[i] == kReaches;
  return reaches;
}

std::vector<StatusRow> flattenedRows(std::span<const AssignmentSnapshot> assignments, const ProcessForest& forest,
                                     const HostByID& hostByID) {
  std::vector<StatusRow> rows;
  rows.reserve(assignments.size());
  std::unordered_set<std::int32_t> emitted;
  emitted.reserve(assignments.size());
  // Depth first without recursion: a long parent chain must not run the stack out.
  std::vector<std::pair<std::size_t, bool>> pending;
  const auto visit = [&](std::size_t start, bool isChild) {
    pending.emplace_back(start, isChild);
    while (!pending.empty()) {
      const auto [at, child] = pending.back();
      pending.pop_back();
      const AssignmentSnapshot& assignment = assignments[at];
      // Each process ID gets at most one row, so repeated IDs and loops end the walk instead of
      // repeating it.
      if (!emitted.insert(assignment.Process.ProcessID).second) continue;
      StatusRow& row = rows.emplace_back(rowOf(assignment, hostByID));
      row.IsChild = child;
      const auto kids = forest.children.find(assignment.Process.ProcessID);
      if (kids == forest.children.end()) continue;
      // Children are pushed in reverse so that the lowest ID is popped and listed first.
      for (auto kid = kids->second.rbegin(); kid != kids->second.rend(); ++kid) pending.emplace_back(*kid, true);
    }
  };
  for (const std::size_t root : forest.roots) visit(root, false);
  // This second pass lists whatever no root reached, such as loop members, in assignment order.
  // Already listed ones are skipped. A row counts as a child here whenever its parent ID is
  // non-zero.
  for (std::size_t i = 0; i < assignments.size(); ++i) visit(i, assignments[i].ParentProcessID != 0);
  return rows;
}

std::vector<StatusRow> foldedRows(std::span<const AssignmentSnapshot> assignments, const ProcessForest& forest,
                                  const ExpandedSet& expanded, const HostByID& hostByID) {
  std::vector<StatusRow> rows;
  rows.reserve(forest.roots.size());
  for (const std::size_t root : forest.roots) {
    const std::int32_t id = assignments[root].Process.ProcessID;
    const auto kids = forest.children.find(id);
    StatusRow& row = rows.emplace_back(rowOf(assignments[root], hostByID));
    row.HasKids = kids != forest.children.end() && !kids->second.empty();
    // An ID in expanded unfolds nothing unless the root has children.
    row.Expanded = row.HasKids && expanded.contains(id);
    if (!row.Expanded) continue;
    // Only direct children follow. Deeper descendants get no row in this form.
    for (const std::size_t kid : kids->second) {
      StatusRow& sub = rows.emplace_back(rowOf(assignments[kid], hostByID));
      sub.IsChild = true;
      sub.IsSubRow = true;
    }
  }
  // Processes whose parents point at each other reach no root: listed plainly rather than lost.
  const std::vector<bool> reaches = reachesRoot(assignments, forest);
  for (std::size_t i = 0; i < assignments.size(); ++i) {
    if (!reaches[i]) rows.push_back(rowOf(assignments[i], hostByID));
  }
  return rows;
}

void appendNumber(std::string& out, std::int64_t value) {
  char digits[24];
  // 24 characters hold any int64 in decimal, sign included.
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

const std::string& stateText(const StatusRow& row) {
  // The aggregated state is used only for a parent with children and a non-empty aggregate.
  return row.ChildProcessCount > 0 && !row.AggregatedState.empty() ? row.AggregatedState : row.State;
}

std::pair<std::int64_t, std::int64_t> traffic(const StatusRow& row) {
  // A parent shows its aggregated counts even when they are zero.
  if (row.ChildProcessCount > 0) return {row.AggregatedBytesSent, row.AggregatedBytesReceived};
  return {row.BytesSent, row.BytesReceived};
}

std::vector<StatusRow> buildProcessRows(std::span<const AssignmentSnapshot> assignments, bool independent,
                                        const ExpandedSet& expanded, const HostByID& hostByID) {
  const ProcessForest forest = forestOf(assignments);
  return independent ? flattenedRows(assignments, forest, hostByID)
                     : foldedRows(assignments, forest, expanded, hostByID);
}

std::vector<StatusRow> buildVMRows(std::span<const contracts::VMStatusEntry> vmRows, const HostByID& hostByID) {
  std::vector<StatusRow> rows;
  for (const contracts::VMStatusEntry& vm : vmRows) {
    if (!vm.Online) continue;
    StatusRow& row = rows.emplace_back();
    row.Process.ProcessID = vm.Pid;
    row.ProcessName = vm.Name;
    row.NodeID = vm.NodeID;
    const std::string_view state = contracts::TrimSpace(vm.State);
    row.State = state.empty() ? std::string(kVMDefaultState) : std::string(state);
    // The Up and Down counts win unless they are zero, in which case the plain byte counts are
    // used.
    row.BytesSent = vm.UpBytes != 0 ? vm.UpBytes : vm.BytesSent;
    row.BytesReceived = vm.DownBytes != 0 ? vm.DownBytes : vm.BytesReceived;
    // The node map's host comes first, then the VM's own NodeIP.
    row.NodeIP = hostOr(hostByID, vm.NodeID, vm.NodeIP);
    row.IsVM = true;
    row.VMID = vm.ID;
  }
  return rows;
}

std::string statusRowsSignature(std::span<const StatusRow> rows) {
  std::string out;
  out.reserve(rows.size() * 96);
  for (const StatusRow& row : rows) {
    const auto [sent, received] = traffic(row);
    appendNumber(out, row.Process.ProcessID);
    out += '|';
    out += row.ProcessName;
    out += '|';
    out += row.NodeIP;
    out += '|';
    out += stateText(row);
    out += '|';
    appendNumber(out, sent);
    out += '|';
    appendNumber(out, received);
    out += '|';
    // The flags go in as letters, so folding or unfolding alone changes the signature and resets
    // the table.
    out += row.IsVM ? 'v' : 'p';
    if (row.IsChild) out += 'c';
    if (row.IsSubRow) out += 's';
    if (row.HasKids) out += 'h';
    if (row.Expanded) out += 'e';
    appendNumber(out, row.ChildProcessCount);
    out += '\n';
  }
  return out;
}

std::string formatBytes(std::int64_t count) {
  static constexpr std::string_view kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  double value = count < 0 ? 0.0 : static_cast<double>(count);
  std::size_t unit = 0;
  // For example, 123456789 bytes divides twice, to about 117.7376, which gives "117.74 MB".
  while (value >= 1024.0 && unit < 4) {
    value /= 1024.0;
    ++unit;
  }
  // The unit is fixed before rounding, so 1048575 bytes gives 1023.999 rounded to "1024 KB", not
  // "1 MB".
  const double rounded = std::round(value * 100.0) / 100.0;
  char text[48];
  const int length = std::snprintf(text, sizeof text, "%.2f", rounded);
  std::string_view shown(text, length > 0 ? static_cast<std::size_t>(length) : 0);
  while (shown.ends_with('0')) shown.remove_suffix(1);
  if (shown.ends_with('.')) shown.remove_suffix(1);
  std::string out(shown);
  out += ' ';
  out += kUnits[unit];
  return out;
}

std::string_view boolText(bool flag) { return flag ? kTrueText : kFalseText; }

std::string statusCellText(const StatusRow& row, int column) {
  switch (column) {
    case 0: {
      std::string out;
      if (row.HasKids) out = row.Expanded ? kExpandedMark : kCollapsedMark;
      // An ID of 0 shows the dash instead of a number.
      if (row.Process.ProcessID == 0) {
        out += kNoProcessID;
      } else {
        appendNumber(out, row.Process.ProcessID);
      }
      return out;
    }
    case 1: {
      std::string_view prefix;
      // The prefixes are checked in order VM, sub-row, child, then parent, and the first match
      // wins.
      if (row.IsVM) {
        prefix = kVMNamePrefix;
      } else if (row.IsSubRow) {
        prefix = kSubRowPrefix;
      } else if (row.IsChild) {
        prefix = kChildPrefix;
      } else if (row.ChildProcessCount > 0 || row.HasKids) {
        prefix = kParentPrefix;
      }
      return std::string(prefix) + row.ProcessName;
    }
    case 2:
      return row.NodeIP;
    case 3:
      return stateText(row);
    case 4:
      return formatBytes(traffic(row).first);
    case 5:
      return formatBytes(traffic(row).second);
    default:
      return {};
  }
}

std::string statusRowKey(const StatusRow& row) {
  if (row.IsVM) return "v:" + row.VMID;
  std::string key = "p:";
  // Adding the creation time gives a new process with a reused ID a different key.
  appendNumber(key, row.Process.ProcessID);
  key += ':';
  appendNumber(key, row.Process.CreationTimeUtcTicks);
  return key;
}

}  // namespace talvex::ui

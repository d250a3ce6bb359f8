/*
 * Turns the visible VMs, the profile's rules, the node library and the stored network results into
 * table rows and cell texts, and builds the node entries shared by the combo and the picker.
 * buildVMRows joins each VM to its rule, its node's host and its result. VMTableModel then answers
 * the toolkit's cell and key queries from those rows.
 */
#include "ui/settings/vm_table.hpp"

#include <map>
#include <set>
#include <utility>

#include "contracts/text.hpp"
#include "ui/settings/vm_box_texts.hpp"
#include "uikit/dpi.hpp"

namespace talvex::ui {

namespace {

std::string networkCell(const vmRow& row) {
  if (!row.hasNetwork) return std::string(kVMNetworkNone);
  if (!row.network.OK) return row.network.Message;
  const std::string_view trimmed = contracts::TrimSpace(row.network.Message);
  if (trimmed.starts_with(kVMNetworkOKWithSummary)) return std::string(trimmed);
  return std::string(kVMNetworkOK);
}

std::string nodeCell(const vmRow& row) {
  if (row.nodeID.empty() || row.nodeHost.empty()) return std::string(kVMNodeNone);
  return "#" + std::to_string(row.order) + std::string(kVMNodeSeparator) + row.nodeHost;
}

}  // namespace

std::string vmCellText(const vmRow& row, int column) {
  switch (column) {
    case 0:
      return row.instance.Name;
    case 1:
      return networkCell(row);
    case 2:
      return row.instance.Status;
    case kVMNodeColumn:
      return nodeCell(row);
    default:
      return {};
  }
}

std::vector<vmRow> buildVMRows(std::span<const contracts::VMInstance> visible, std::span<const contracts::VMRule> rules,
                               std::span<const contracts::NodeRecord> nodes,
                               const std::map<std::string, contracts::VMNetworkResult>& results) {
  std::map<std::string, std::string> ruleTable;
  // This assigns rather than emplaces, so of two rules for one VM (IDs differing only in case
  // count as one), the later rule wins.
  for (const contracts::VMRule& rule : rules) ruleTable[contracts::ToLowerASCII(rule.VMID)] = rule.NodeID;
  std::map<std::string, std::string> hosts;
  for (const contracts::NodeRecord& node : nodes) hosts.emplace(node.ID, node.Host);
  std::vector<vmRow> rows;
  rows.reserve(visible.size());
  for (const contracts::VMInstance& vm : visible) {
    vmRow row;
    row.instance = vm;
    if (auto rule = ruleTable.find(contracts::ToLowerASCII(vm.ID)); rule != ruleTable.end()) row.nodeID = rule->second;
    // An unbound row looks up the empty ID here; any host this finds is never shown, because
    // nodeCell also needs a non-empty nodeID.
    if (auto host = hosts.find(row.nodeID); host != hosts.end()) row.nodeHost = host->second;
    row.order = static_cast<int>(rows.size()) + 1;
    // Results are matched on the ID exactly as stored, unlike rules, so a result stored under a
    // differently cased ID is not found.
    if (auto result = results.find(vm.ID); result != results.end()) {
      row.network = result->second;
      row.hasNetwork = true;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

bool VMTableModel::replace(std::vector<vmRow> rows) {
  // Equal rows return false and keep the held vector, so the caller can tell that the view has
  // nothing to refill.
  if (rows == rows_) return false;
  rows_ = std::move(rows);
  return true;
}

const vmRow* VMTableModel::at(std::optional<int> index) const {
  if (!index || *index < 0 || static_cast<std::size_t>(*index) >= rows_.size()) return nullptr;
  return &rows_[static_cast<std::size_t>(*index)];
}

std::string VMTableModel::text(int row, int column) const {
  const vmRow* found = at(row);
  return found == nullptr ? std::string() : vmCellText(*found, column);
}

std::string VMTableModel::key(int row) const {
  const vmRow* found = at(row);
  return found == nullptr ? std::string() : contracts::ToLowerASCII(found->instance.ID);
}

std::vector<contracts::VMInstance> filterExcludedVMs(std::span<const contracts::VMInstance> vms,
                                                     std::span<const std::string> excluded) {
  std::set<std::string> out;
  for (const std::string& id : excluded) out.insert(contracts::ToLowerASCII(id));
  std::vector<contracts::VMInstance> kept;
  for (const contracts::VMInstance& vm : vms) {
    if (!out.contains(contracts::ToLowerASCII(vm.ID))) kept.push_back(vm);
  }
  return kept;
}

std::vector<nodeMenuItem> nodeChoices(std::span<const contracts::NodeRecord> nodes) {
  // The unbind entry is always index 0. Disabled nodes get no entry at all.
  std::vector<nodeMenuItem> choices{{std::string(kVMNoNodeEntry), {}}};
  for (const contracts::NodeRecord& node : nodes) {
    if (!node.Enabled) continue;
    choices.push_back({node.ID + std::string(kVMNodeSeparator) + node.Host + ":" + std::to_string(node.Port), node.ID});
  }
  return choices;
}

std::size_t checkedChoice(std::span<const nodeMenuItem> choices, std::string_view nodeID) {
  for (std::size_t i = 0; i < choices.size(); ++i) {
    // Both an empty nodeID and an ID with no entry, such as a disabled node's, end at index 0, so
    // the picker checks the unbind entry.
    if (choices[i].nodeID == nodeID) return i;
  }
  return 0;
}

std::optional<nodeMenuItem> pickedChoice(std::span<const nodeMenuItem> choices, unsigned command) {
  // Commands count from 1: with three entries, command 3 gives choices[2], while 0 or 4 give none.
  if (command < 1 || command > choices.size()) return std::nullopt;
  return choices[command - 1];
}

std::string nodeLibrarySig(std::span<const contracts::NodeRecord> nodes) {
  std::string sig;
  for (const contracts::NodeRecord& node : nodes) {
    sig += node.ID;
    sig += '|';
    sig += node.Host;
    sig += ':';
    sig += std::to_string(node.Port);
    sig += '|';
    // Because a disabled node still adds its separator, toggling Enabled changes the signature:
    // "a|h:1|1;" against "a|h:1|;".
    if (node.Enabled) sig += '1';
    sig += ';';
  }
  return sig;
}

int vmNodeColStart(int dpi) {
  int start = 0;
  for (int column = 0; column < kVMNodeColumn; ++column) start += uikit::ScaleForDpi(kVMColumns[static_cast<std::size_t>(column)].width, dpi);
  return start;
}

bool cursorOnVMNodeColumn(int x, int y, const screenRect& table, int dpi) {
  if (y < table.top || y >= table.bottom) return false;
  // There is only a left bound, 2 pixels of slack, and no right limit. With a start of 510 and
  // table.left at 100, any x from 608 on counts.
  return x - table.left >= vmNodeColStart(dpi) - 2;
}

}  // namespace talvex::ui

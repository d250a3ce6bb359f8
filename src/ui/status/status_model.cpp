/*
 * Builds the status page's model. Each refresh pulls a snapshot, the node list and the settings
 * through StatusSource callbacks, reports counts and the mode to the crash context, computes the
 * metrics, and rebuilds the rows in VM or process form. The new rows' signature is compared with
 * the last one, and the stored rows and the key cache are replaced only when something shown
 * changed. HostIndex keeps its node-to-host map while the same node list arrives. rowAt, text, key
 * and find all serve the table from the stored rows.
 */
#include "ui/status/status_model.hpp"

#include <utility>

#include "crash/crash.hpp"
#include "ui/pages/mode_choices.hpp"
#include "ui/status/status_texts.hpp"

namespace talvex::ui {

StatusSource statusSourceOf(AppState& state) {
  StatusSource source;
  // The lambdas capture state by reference, so the source must not outlive it. No runtime gives no
  // snapshot, and refresh then returns nothing.
  source.snapshot = [&state]() -> std::optional<engine::Snapshot> {
    engine::Engine* engine = state.Runtime();
    if (engine == nullptr) return std::nullopt;
    return engine->Snapshot();
  };
  source.nodes = [&state] { return state.Nodes(); };
  source.settings = [&state] { return state.Settings(); };
  return source;
}

StatusCrashContext crashContextOfProgram() {
  return {[](std::int64_t processes, std::int64_t nodes, std::int64_t allocations) {
            crash::UpdateCounts(processes, nodes, allocations);
          },
          [](std::string_view text) { crash::SetExtra(text); }};
}

StatusMetrics statusMetrics(const engine::Snapshot& snapshot, const std::vector<contracts::NodeRecord>& nodes,
                            contracts::ProxyMode mode) {
  StatusMetrics metrics;
  // Both flags must hold. Either one false gives the check text in the unhealthy colour and shows
  // the health line.
  const bool healthy = snapshot.status.Running && snapshot.status.DriverReady;
  metrics.service = healthy ? ColouredText{std::string(kServiceHealthyText), kHealthyColour}
                            : ColouredText{std::string(kServiceCheckText), kUnhealthyColour};
  std::size_t enabled = 0;
  for (const contracts::NodeRecord& node : nodes) enabled += node.Enabled ? 1 : 0;
  // For example, 3 enabled of 5 nodes gives "3 / 5".
  metrics.nodes = std::to_string(enabled) + " / " + std::to_string(nodes.size());
  metrics.processes = std::to_string(snapshot.assignments.size());
  // Unsigned, so counts that overflow wrap instead of being undefined; read back as signed.
  std::uint64_t total = 0;
  for (const contracts::AssignmentSnapshot& a : snapshot.assignments) {
    total += static_cast<std::uint64_t>(a.BytesSent) + static_cast<std::uint64_t>(a.BytesReceived);
  }
  // VM traffic counts only in VM mode and only for online VMs, the same ones buildVMRows lists.
  if (mode == contracts::ProxyMode::kVM) {
    for (const contracts::VMStatusEntry& vm : snapshot.vmRows) {
      if (vm.Online) total += static_cast<std::uint64_t>(vm.UpBytes) + static_cast<std::uint64_t>(vm.DownBytes);
    }
  }
  metrics.traffic = formatBytes(static_cast<std::int64_t>(total));
  metrics.healthShown = !healthy;
  if (!healthy) {
    const std::string& message = snapshot.status.Message;
    // An empty engine message falls back to the unknown-state text.
    metrics.health = {message.empty() ? std::string(kHealthUnknownText) : message, kUnhealthyColour};
  }
  return metrics;
}

const HostByID& HostIndex::update(const NodeList& nodes) {
  // The node list is compared by identity, so the map is rebuilt only when a different list
  // arrives.
  if (built_ && nodes == held_) return map_;
  held_ = nodes;
  built_ = true;
  map_.clear();
  // A null list leaves an empty map. built_ stays true, so a following null returns at once.
  if (nodes == nullptr) return map_;
  map_.reserve(nodes->size());
  // A later duplicate ID overwrites an earlier one.
  for (const contracts::NodeRecord& node : *nodes) map_[node.ID] = node.Host;
  return map_;
}

StatusModel::StatusModel(StatusSource source, StatusCrashContext crash)
    : source_(std::move(source)), crash_(std::move(crash)) {}

std::optional<StatusUpdate> StatusModel::refresh() {
  std::optional<engine::Snapshot> snapshot = source_.snapshot();
  if (!snapshot) return std::nullopt;
  const NodeList nodes = source_.nodes();
  const contracts::ProfileSettings settings = source_.settings();
  // The static empty vector lets nodeList stay a valid reference when the state has no list.
  static const std::vector<contracts::NodeRecord> kNoNodes;
  const std::vector<contracts::NodeRecord>& nodeList = nodes != nullptr ? *nodes : kNoNodes;

  const std::string mode = modeLabel(settings.Mode);
  if (crash_.updateCounts) {
    crash_.updateCounts(static_cast<std::int64_t>(snapshot->assignments.size()),
                        static_cast<std::int64_t>(nodeList.size()), static_cast<std::int64_t>(settings.VMRules.size()));
  }
  if (crash_.setExtra) {
    crash_.setExtra("模式=" + mode + " 子进程独立IP=" + std::string(boolText(settings.SubprocessIndependentIP)));
  }
  const HostByID& hostByID = hosts_.update(nodes);

  StatusUpdate update;
  update.metrics = statusMetrics(*snapshot, nodeList, settings.Mode);
  // VM mode ignores the expanded set and the independent-IP setting. Every other mode builds
  // process rows.
  std::vector<StatusRow> rows =
      settings.Mode == contracts::ProxyMode::kVM
          ? buildVMRows(snapshot->vmRows, hostByID)
          : buildProcessRows(snapshot->assignments, settings.SubprocessIndependentIP, expanded_, hostByID);
  update.modeText = std::string(kModePrefix) + mode;

  std::string signature = statusRowsSignature(rows);
  // An equal signature keeps the old rows, so rowsReset stays false and the table keeps its
  // selection. New rows also drop the key cache, which find rebuilds on its next call.
  if (signature != lastSig_) {
    lastSig_ = std::move(signature);
    rows_ = std::move(rows);
    keys_.reset();
    update.rowsReset = true;
  }
  return update;
}

std::optional<StatusRow> StatusModel::rowAt(std::optional<int> index) const {
  // Returns a copy, so the caller keeps the row even if a later refresh replaces rows_.
  if (!index || *index < 0 || *index >= rowCount()) return std::nullopt;
  return rows_[static_cast<std::size_t>(*index)];
}

bool StatusModel::toggle(const StatusRow& row) {
  if (!row.HasKids) return false;
  const std::int32_t id = row.Process.ProcessID;
  // erase returns 0 when the ID was not unfolded, so the one call both unfolds and folds. The rows
  // change only at the next refresh.
  if (expanded_.erase(id) == 0) expanded_.insert(id);
  return true;
}

std::string StatusModel::text(int row, int column) const {
  if (row < 0 || row >= rowCount()) return {};
  return statusCellText(rows_[static_cast<std::size_t>(row)], column);
}

std::string StatusModel::key(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  return statusRowKey(rows_[static_cast<std::size_t>(row)]);
}

std::optional<int> StatusModel::find(const std::string& key) const {
  if (!keys_) {
    keys_.emplace();
    keys_->reserve(rows_.size());
    // emplace does not overwrite, so if two rows share a key, the first one's index is found.
    for (int row = 0; row < rowCount(); ++row) keys_->emplace(this->key(row), row);
  }
  const auto found = keys_->find(key);
  if (found == keys_->end()) return std::nullopt;
  return found->second;
}

}  // namespace talvex::ui

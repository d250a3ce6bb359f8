// The status page's model: the once-a-second refresh over the engine's snapshot and the
// application state (metrics, the mode line and the rows), and the rows as the table reads them.
// The table is reset only when the rows' signature changed, so a quiet tick keeps the selection and
// the scroll position. Portable; window thread only (the sources take their own locks).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "contracts/models.hpp"
#include "engine/engine.hpp"
#include "ui/state/app_state.hpp"
#include "ui/status/status_rows.hpp"
#include "uikit/colour.hpp"
#include "uikit/row_model.hpp"

namespace talvex::ui {

// Where a refresh reads from; a snapshot of none means the engine does not exist yet.
struct StatusSource {
  std::function<std::optional<engine::Snapshot>()> snapshot;
  std::function<NodeList()> nodes;
  std::function<contracts::ProfileSettings()> settings;
};
// The application state's runtime, nodes and settings.
StatusSource statusSourceOf(AppState& state);

// The crash reporter's counts and context text (crash::UpdateCounts, crash::SetExtra by default).
struct StatusCrashContext {
  std::function<void(std::int64_t processes, std::int64_t nodes, std::int64_t allocations)> updateCounts;
  std::function<void(std::string_view)> setExtra;
};
StatusCrashContext crashContextOfProgram();

struct ColouredText {
  std::string text;
  uikit::Colour colour;
};

inline constexpr uikit::Colour kHealthyColour{22, 163, 74};
inline constexpr uikit::Colour kUnhealthyColour{217, 48, 37};

struct StatusMetrics {
  ColouredText service;
  std::string nodes;      // enabled " / " all
  std::string processes;
  std::string traffic;
  bool healthShown = false;
  ColouredText health;    // meaningful when shown
};

// The four metric values and the health line of one snapshot.
StatusMetrics statusMetrics(const engine::Snapshot& snapshot, const std::vector<contracts::NodeRecord>& nodes,
                            contracts::ProxyMode mode);

// Node ID to host, made again only when the state hands a new node list (it shares one list until
// the nodes change), so a quiet tick does not walk thousands of nodes.
class HostIndex {
 public:
  const HostByID& update(const NodeList& nodes);

 private:
  NodeList held_;  // kept, so the pointer compared cannot be reused by another list
  bool built_ = false;
  HostByID map_;
};

// What one refresh asks of the page's widgets.
struct StatusUpdate {
  StatusMetrics metrics;
  std::string modeText;     // "当前代理模式：" and the mode's label
  bool rowsReset = false;   // the rows changed: the table takes them anew
};

class StatusModel : public uikit::RowModel {
 public:
  explicit StatusModel(StatusSource source, StatusCrashContext crash = crashContextOfProgram());

  // The tick's work; none when there is no engine yet (the page then changes nothing).
  std::optional<StatusUpdate> refresh();

  const std::vector<StatusRow>& rows() const { return rows_; }
  // A copy of the row at `index`, none outside the rows: a later refresh may replace what lies there.
  std::optional<StatusRow> rowAt(std::optional<int> index) const;

  // Unfolds or folds a parent's children (rows with HasKids only); true when it did.
  bool toggle(const StatusRow& row);
  const ExpandedSet& expanded() const { return expanded_; }

  // uikit::RowModel
  int rowCount() const override { return static_cast<int>(rows_.size()); }
  std::string text(int row, int column) const override;
  std::string key(int row) const override;
  std::optional<int> find(const std::string& key) const override;

 private:
  StatusSource source_;
  StatusCrashContext crash_;
  HostIndex hosts_;
  ExpandedSet expanded_;  // never pruned: a parent that comes back keeps its children unfolded
  std::string lastSig_;
  std::vector<StatusRow> rows_;
  mutable std::optional<std::unordered_map<std::string, int>> keys_;  // made at the first find after a reset
};

}  // namespace talvex::ui

// VMBoxModel: what the settings page's VM box computes, without its widgets. It keeps the last scan,
// the table's rows, the node combo's entries and the box's summary; it starts the scan and the
// one-click configuration on tasks and takes their results back on the window thread; it binds,
// unbinds and removes VMs through the application state.
//
// Threads: every member runs on the window thread. The scan task touches only the shared scan
// state (its slot and flags, under their own lock); the configuration task works on copies made at
// the click and posts its outcome back. A model gone by then is told nothing.
//
// The profile's VM lists are read afresh from the state before each change: deleting nodes moves
// the stored rules to the new IDs, and an older copy would bind a VM to its neighbour's node.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/models.hpp"
#include "ui/settings/settings_model.hpp"
#include "ui/settings/vm_box_calls.hpp"
#include "ui/settings/vm_table.hpp"
#include "ui/state/app_state.hpp"
#include "vm/gateway_state.hpp"
#include "vm/guest_network.hpp"

namespace talvex::ui {

// How long a scan result stays current before the tick asks for another.
inline constexpr std::chrono::seconds kVMScanEvery{5};

// What the box reaches the rest of the program through.
struct VMBoxSeams {
  std::shared_ptr<VMBoxCalls> calls;  // required
  // Runs a task off the window thread; empty: a detached thread of its own.
  std::function<void(std::function<void()> task)> startTask;
  // Runs a call on the window thread later (the window's queue); required for the configuration.
  std::function<void(std::function<void()> call)> post;
  NoticeSink notify;                                      // toasts; empty: dropped
  std::function<void(std::string_view text)> feedback;    // the page's feedback label; empty: dropped
  // The remove confirmation; empty: never confirmed.
  std::function<bool(std::string_view title, std::string_view text)> confirm;
  std::function<std::chrono::steady_clock::time_point()> now;  // empty: the steady clock
};

// What a configuration run left for the window thread.
struct VMConfigureOutcome {
  // Set when the run ended before anything on the host changed: the toast and the feedback.
  std::optional<std::string> stopNotice;
  std::string stopFeedback;
  std::vector<contracts::VMInstance> vms;  // the VMs configured, in the configured order
  std::vector<contracts::VMRule> rules;    // one per VM, over the nodes copied at the click
  vm::VMNetworksResult result;
  vm::GatewayState state;
  int vmnet = 1;
  std::string prefix;
};

// What the configuration works on: copies made at the click.
struct VMConfigureJob {
  std::vector<contracts::VMInstance> vms;  // the visible VMs; empty: a fresh scan is taken
  std::vector<std::string> excluded;
  std::vector<contracts::NodeRecord> nodes;  // sorted stably by ID as text
  std::string subnet;                        // the profile's VMSubnet
};

// The configuration run itself, on the caller's thread (the task): steps 1 to 9 of the one click.
VMConfigureOutcome runVMConfiguration(VMBoxCalls& calls, VMConfigureJob job);

// The feedback a finished configuration shows, for the VMs in the configured order and the rules
// saved.
std::string vmConfigureSummary(const VMConfigureOutcome& outcome, std::span<const contracts::VMRule> rules);

// Each of `rules` (over `before`, the library copied at the click) moved to the node of `after`
// with the same endpoint: the same ID when that node still has it, else the first node with it;
// the rule keeps no node when none has. Rules without a node stay as they are.
std::vector<contracts::VMRule> carryVMRules(std::span<const contracts::VMRule> rules,
                                            std::span<const contracts::NodeRecord> before,
                                            std::span<const contracts::NodeRecord> after);

class VMBoxModel {
 public:
  VMBoxModel(AppState& state, VMBoxSeams seams);
  ~VMBoxModel();
  VMBoxModel(const VMBoxModel&) = delete;
  VMBoxModel& operator=(const VMBoxModel&) = delete;

  // The tick while the page shows: takes a finished scan over and, in mode 3, follows the node
  // library and asks for a scan every kVMScanEvery. Nothing while the page is hidden.
  void refresh(bool pageShown);

  // A scan on a task; `notify` reports an empty result. One at a time: a request while one runs
  // only adds its notify flag.
  void startScan(bool notify);
  // Takes a finished scan over, if there is one; true when it did.
  bool consumeScan();
  void applyScan(std::vector<contracts::VMInstance> list, bool notify);

  std::vector<contracts::VMInstance> visibleInstances() const;
  void reloadNodeCombo();
  void rebuildVMRows();

  // The combo entry for the row `current` (none: no row), as syncNodeComboSelection sets it.
  int comboIndexFor(std::optional<int> current) const;
  void onNodeComboChanged(std::optional<int> current, int index);
  // The picker's entries and the one checked for `row`; none for a row outside the rows.
  struct Picker {
    std::string vmID;
    std::vector<nodeMenuItem> entries;
    std::size_t checked = 0;
  };
  std::optional<Picker> pickerFor(std::optional<int> row) const;
  // The picker's outcome: commands outside 1..entries do nothing.
  void pickerChosen(const Picker& picker, unsigned command);
  void setVMRule(const std::string& vmID, const std::string& nodeID);
  void removeVM(std::optional<int> current);

  // The one click; while a run goes on a second one starts nothing.
  void configureVMs();
  bool configuring() const { return configuring_; }

  // Shown state. The generations count changes, so the view refills only what changed.
  const std::string& summary() const { return summary_; }
  const VMTableModel& table() const { return table_; }
  VMTableModel& table() { return table_; }
  std::uint64_t rowsGeneration() const { return rowsGeneration_; }
  const std::vector<nodeMenuItem>& comboEntries() const { return comboEntries_; }
  std::uint64_t comboGeneration() const { return comboGeneration_; }
  const std::vector<contracts::VMInstance>& instances() const { return instances_; }
  const std::vector<contracts::VMRule>& rules() const { return rules_; }
  const std::vector<std::string>& excluded() const { return excluded_; }
  bool scanning() const;

 private:
  struct ScanShared;

  void notify(ToastKind kind, std::string_view text) const;
  void feedback(std::string_view text) const;
  std::chrono::steady_clock::time_point now() const;
  void startTask(std::function<void()> task) const;
  // rules_ and excluded_ from the stored profile.
  void rereadLists();
  contracts::Status saveLists(
      const std::optional<std::map<std::string, contracts::VMNetworkResult>>& results = std::nullopt);
  void configurationDone(std::optional<VMConfigureOutcome> outcome, std::vector<contracts::NodeRecord> clickNodes,
                         std::shared_ptr<VMBoxEngine> engine);

  AppState& state_;
  VMBoxSeams seams_;
  std::vector<contracts::VMInstance> instances_;
  std::vector<contracts::VMRule> rules_;
  std::vector<std::string> excluded_;
  VMTableModel table_;
  std::uint64_t rowsGeneration_ = 0;
  std::vector<nodeMenuItem> comboEntries_;
  std::uint64_t comboGeneration_ = 0;
  std::string summary_;
  std::optional<std::chrono::steady_clock::time_point> lastScanAt_;
  NodeList lastNodes_;
  std::string lastNodeSig_;
  bool configuring_ = false;
  bool inVMMode_ = false;  // as the last shown tick found the mode
  std::shared_ptr<ScanShared> scan_;
  // Dropped with the model: calls posted after that find it expired.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace talvex::ui

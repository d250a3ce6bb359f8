/*
 * Runs the settings page's VM box: a periodic scan, the table of VMs with their node bindings,
 * binding and removal of single VMs, and a one-click configuration run. Scans and configurations
 * run off the window thread. A scan leaves its list in ScanShared's slot for refresh to take on
 * the next tick, while a configuration posts its outcome back through the post seam. Each change
 * rereads the VM lists from the stored profile, edits them and saves the whole profile. Only after
 * a successful save does it tell the engine and rebuild the rows, so a failed save leaves both as
 * they were.
 */
#include "ui/settings/vm_box_model.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "contracts/text.hpp"
#include "core/vm_plan.hpp"
#include "crash/crash.hpp"
#include "crash/sites.hpp"
#include "ui/settings/vm_box_texts.hpp"
#include "uikit/result_slot.hpp"
#include "vm/status.hpp"

namespace talvex::ui {

using contracts::NodeRecord;
using contracts::VMInstance;
using contracts::VMRule;

// The scan task's side: the finished scan waits in `pending` for the tick; `scanning` and
// `notify` are read and changed under `mu`. The task holds it by shared pointer, so it may end
// after the model.
struct VMBoxModel::ScanShared {
  std::mutex mu;
  // True from startScan until the task ends, so at most one scan runs at a time.
  bool scanning = false;
  // Set by any request that wants a toast on an empty result, and cleared when the scan is
  // consumed. Requests made while a scan runs are folded into that scan.
  bool notify = false;
  // Hands the list from the scan task to the window thread.
  uikit::ResultSlot<std::vector<VMInstance>> pending;
};

namespace {

// IDs compare trimmed and ASCII case-folded: " VM1 " equals "vm1".
bool sameVM(std::string_view a, std::string_view b) {
  return contracts::ToLowerASCII(contracts::TrimSpace(a)) == contracts::ToLowerASCII(contracts::TrimSpace(b));
}

// Case-folded like sameVM but not trimmed.
bool isExcluded(std::string_view id, std::span<const std::string> excluded) {
  const std::string lower = contracts::ToLowerASCII(id);
  return std::any_of(excluded.begin(), excluded.end(),
                     [&](const std::string& out) { return contracts::ToLowerASCII(out) == lower; });
}

// The prefix the configuration plans on: trimmed, without one trailing ".".
std::string planPrefix(std::string_view text) {
  // Example: " 192.168.5. " gives "192.168.5". Only one dot is removed, so "10.0.." keeps "10.0.".
  std::string_view trimmed = contracts::TrimSpace(text);
  if (trimmed.ends_with('.')) trimmed.remove_suffix(1);
  return std::string(trimmed);
}

}  // namespace

VMConfigureOutcome runVMConfiguration(VMBoxCalls& calls, VMConfigureJob job) {
  VMConfigureOutcome outcome;
  std::vector<VMInstance> vms = std::move(job.vms);
  // No VMs handed in: a fresh scan, without the excluded ones.
  if (vms.empty()) vms = filterExcludedVMs(calls.ScanFresh(), job.excluded);
  // Asked even when no VMs were found, so the stop notice can give the readiness message when
  // virtualisation is not ready.
  const vm::VMNetworkOutcome ready = calls.VirtualizationReady();
  if (vms.empty()) {
    outcome.stopNotice = ready.OK ? std::string(kVMNoneToConfigure) : ready.Message;
    outcome.stopFeedback = *outcome.stopNotice;
    return outcome;
  }
  calls.SortInstances(vms);
  // With every node disabled, or no nodes at all, nothing is planned or configured.
  if (std::none_of(job.nodes.begin(), job.nodes.end(), [](const NodeRecord& node) { return node.Enabled; })) {
    outcome.stopNotice = std::string(kVMNoEnabledNodeNotice);
    outcome.stopFeedback = std::string(kVMNoEnabledNodeFeedback);
    return outcome;
  }
  // The rules are planned over the sorted VMs and the nodes that configureVMs sorted by ID.
  outcome.rules = core::AssignVMNodes(vms, job.nodes);
  std::optional<contracts::Error> setupError;
  // The gateway is set up only when virtualisation is ready. A gateway failure is passed to the VM
  // step instead of stopping the run.
  if (ready.OK) {
    vm::GatewayConfiguration configured = calls.ConfigureGateway(job.subnet);
    outcome.state = std::move(configured.state);
    if (!configured.status) setupError = configured.status.error();
  }
  // An unset or non-positive VMnet ID becomes 1.
  outcome.vmnet = std::max(outcome.state.VMnetID, 1);
  outcome.prefix = planPrefix(outcome.state.Subnet);
  // The job's stored subnet is used only when the gateway gave none, for example when the gateway
  // step did not run.
  if (outcome.prefix.empty()) outcome.prefix = planPrefix(job.subnet);
  outcome.result = calls.ConfigureVMNetworks(vms, outcome.prefix, outcome.vmnet, setupError);
  outcome.vms = std::move(vms);
  return outcome;
}

std::string vmConfigureSummary(const VMConfigureOutcome& outcome, std::span<const VMRule> rules) {
  const vm::VMNetworksResult& result = outcome.result;
  std::string text = std::string(kVMSummaryPrefix) + std::to_string(result.OKCount) + "/" +
                     std::to_string(outcome.vms.size()) + std::string(kVMSummaryCountSuffix) +
                     std::to_string(outcome.vmnet) + std::string(kVMSummarySubnet) + outcome.prefix +
                     std::string(kVMSummarySubnetSuffix);
  // Appended only when some rules name nodes that vm::CountMissingNodes counts as missing.
  if (const std::size_t missing = vm::CountMissingNodes(rules); missing > 0) {
    text += std::string(kVMSummaryMissingPrefix) + std::to_string(missing) + std::string(kVMSummaryMissingSuffix);
  }
  if (!result.GatewayErr.empty()) {
    text += std::string(kVMSummaryGatewayFailed) + result.GatewayErr;
  } else {
    text += std::string(kVMSummaryGatewayReady) + outcome.state.AdapterName + " " + outcome.state.HostIP + "。";
  }
  std::vector<std::string> failures;
  for (const VMInstance& vm : outcome.vms) {
    // At most three failures are listed, in VM order. A VM with no result counts as a failure with
    // an empty message.
    if (failures.size() == 3) break;
    const auto found = result.Results.find(vm.ID);
    if (found != result.Results.end() && found->second.OK) continue;
    const std::string message = found == result.Results.end() ? std::string() : found->second.Message;
    failures.push_back(vm.Name + std::string(kVMSummaryNameSeparator) + message);
  }
  if (!failures.empty()) {
    text += kVMSummaryFailures;
    for (std::size_t i = 0; i < failures.size(); ++i) {
      if (i > 0) text += kVMSummaryFailureJoin;
      text += failures[i];
    }
  }
  if (!result.DHCPNote.empty()) text += " " + result.DHCPNote;
  return text;
}

std::vector<VMRule> carryVMRules(std::span<const VMRule> rules, std::span<const NodeRecord> before,
                                 std::span<const NodeRecord> after) {
  // A rule keeps its node while that node ID still has the same endpoint. If the ID is gone or now
  // has another endpoint, the rule moves to the first node that now has the old endpoint, or is
  // left unbound. Example: a rule on "b" at endpoint X, where after renumbering "a" has X: the
  // rule moves to "a".
  std::map<std::string, std::string> keyBefore;
  for (const NodeRecord& node : before) keyBefore.emplace(node.ID, nodeEndpointKey(node));
  std::map<std::string, std::string> keyAfter;  // node ID → endpoint now
  std::map<std::string, std::string> idAfter;   // endpoint → the first node with it now
  for (const NodeRecord& node : after) {
    std::string key = nodeEndpointKey(node);
    keyAfter.emplace(node.ID, key);
    // emplace keeps the first node for an endpoint, so duplicates resolve in the order of `after`.
    idAfter.emplace(std::move(key), node.ID);
  }
  std::vector<VMRule> carried;
  carried.reserve(rules.size());
  for (VMRule rule : rules) {
    // Unbound rules, whose NodeID is blank, pass through unchanged.
    if (!contracts::TrimSpace(rule.NodeID).empty()) {
      const auto was = keyBefore.find(rule.NodeID);
      const std::string key = was == keyBefore.end() ? std::string() : was->second;
      const auto same = keyAfter.find(rule.NodeID);
      if (was == keyBefore.end() || same == keyAfter.end() || same->second != key) {
        const auto moved = idAfter.find(key);
        // A node ID unknown before leaves no endpoint to follow, so the rule is unbound.
        rule.NodeID = was == keyBefore.end() || moved == idAfter.end() ? std::string() : moved->second;
      }
    }
    carried.push_back(std::move(rule));
  }
  return carried;
}

VMBoxModel::VMBoxModel(AppState& state, VMBoxSeams seams)
    : state_(state), seams_(std::move(seams)), scan_(std::make_shared<ScanShared>()) {
  summary_ = std::string(kVMNotScanned);
  rereadLists();
  // The first node list and its signature, so refresh reloads the combo only on a real change.
  lastNodes_ = state_.Nodes();
  lastNodeSig_ = nodeLibrarySig(*lastNodes_);
  reloadNodeCombo();
}

VMBoxModel::~VMBoxModel() = default;

void VMBoxModel::notify(ToastKind kind, std::string_view text) const {
  if (seams_.notify) seams_.notify(kind, text);
}

void VMBoxModel::feedback(std::string_view text) const {
  if (seams_.feedback) seams_.feedback(text);
}

std::chrono::steady_clock::time_point VMBoxModel::now() const {
  return seams_.now ? seams_.now() : std::chrono::steady_clock::now();
}

void VMBoxModel::startTask(std::function<void()> task) const {
  if (seams_.startTask) {
    seams_.startTask(std::move(task));
    return;
  }
  // Without a startTask seam the task runs on a detached thread. The scan task captures only the
  // shared state and the calls pointer, not the model.
  std::thread(std::move(task)).detach();
}

bool VMBoxModel::scanning() const {
  std::lock_guard lock(scan_->mu);
  return scan_->scanning;
}

void VMBoxModel::refresh(bool pageShown) {
  // A hidden page does nothing, not even take a finished scan.
  if (!pageShown) return;
  consumeScan();
  const bool vmMode = state_.Settings().Mode == contracts::ProxyMode::kVM;
  // Coming into mode 3 with no VMs found yet asks for a scan at once.
  if (vmMode && !inVMMode_ && instances_.empty()) lastScanAt_.reset();
  inVMMode_ = vmMode;
  if (!vmMode) return;
  // The state hands the same list until the library changes: the signature is computed only then.
  if (NodeList nodes = state_.Nodes(); nodes != lastNodes_) {
    lastNodes_ = std::move(nodes);
    if (std::string sig = nodeLibrarySig(*lastNodes_); sig != lastNodeSig_) {
      lastNodeSig_ = std::move(sig);
      reloadNodeCombo();
      rebuildVMRows();
    }
  }
  // A scan is due when none has been applied yet or when kVMScanEvery has passed since the last
  // one was applied. A running scan makes startScan return early.
  if (!lastScanAt_ || now() - *lastScanAt_ >= kVMScanEvery) startScan(false);
}

void VMBoxModel::startScan(bool notify) {
  {
    std::lock_guard lock(scan_->mu);
    // The notify wish is merged even while a scan runs, so that scan's empty result will still
    // toast.
    scan_->notify = scan_->notify || notify;
    if (scan_->scanning) return;
    scan_->scanning = true;
  }
  startTask([shared = scan_, calls = seams_.calls] {
    // The list goes into the slot before scanning clears, so refresh may see a result while
    // scanning still reads true.
    crash::Handle(crash::kSiteUiVmScan, [&] { shared->pending.put(calls->Scan()); });
    // Cleared on every way out: after a failure the next tick's scan may start.
    std::lock_guard lock(shared->mu);
    shared->scanning = false;
  });
}

bool VMBoxModel::consumeScan() {
  std::optional<std::vector<VMInstance>> taken = scan_->pending.take();
  // Nothing waiting: nothing changes, and the caller gets false.
  if (!taken) return false;
  bool notify = false;
  {
    std::lock_guard lock(scan_->mu);
    // Read and reset together, so each notify wish serves only one scan.
    notify = std::exchange(scan_->notify, false);
  }
  applyScan(std::move(*taken), notify);
  return true;
}

void VMBoxModel::applyScan(std::vector<VMInstance> list, bool notify) {
  const bool empty = list.empty();
  instances_ = std::move(list);
  // The time the result was applied, not the time the scan started.
  lastScanAt_ = now();
  rebuildVMRows();
  const std::size_t visible = visibleInstances().size();
  // The summary counts only visible VMs, but the toast looks at the raw list: a scan that finds
  // only excluded VMs shows the none-found summary without a toast.
  summary_ = visible > 0 ? std::string(kVMFoundPrefix) + std::to_string(visible) + std::string(kVMFoundSuffix)
                         : std::string(kVMNoneFound);
  if (notify && empty) this->notify(toastError, kVMEmptyScanNotice);
}

std::vector<VMInstance> VMBoxModel::visibleInstances() const { return filterExcludedVMs(instances_, excluded_); }

void VMBoxModel::reloadNodeCombo() {
  const NodeList nodes = state_.Nodes();
  comboEntries_ = nodeChoices(*nodes);
  // Lets the view tell that the combo's entries changed.
  ++comboGeneration_;
}

void VMBoxModel::rebuildVMRows() {
  const contracts::ProfileSettings profile = state_.Settings();
  // The stored lists: a node deletion has moved the rules to the new IDs.
  rules_ = profile.VMRules;
  excluded_ = profile.VMExcludedIDs;
  const NodeList nodes = state_.Nodes();
  const std::map<std::string, contracts::VMNetworkResult> none;
  const auto& results = profile.VMNetworkResults ? *profile.VMNetworkResults : none;
  // rowsGeneration_ grows only when replace reports a change.
  if (table_.replace(buildVMRows(visibleInstances(), rules_, *nodes, results))) ++rowsGeneration_;
}

int VMBoxModel::comboIndexFor(std::optional<int> current) const {
  const vmRow* row = table_.at(current);
  // Entry 0 is the choice for an unbound row and for a node the combo lacks. The search starts at
  // 1, so it never matches entry 0.
  if (row == nullptr || row->nodeID.empty()) return 0;
  for (std::size_t i = 1; i < comboEntries_.size(); ++i) {
    if (comboEntries_[i].nodeID == row->nodeID) return static_cast<int>(i);
  }
  return 0;
}

void VMBoxModel::onNodeComboChanged(std::optional<int> current, int index) {
  const vmRow* row = table_.at(current);
  if (row == nullptr) {
    feedback(kVMSelectFirst);
    return;
  }
  // An index outside the combo is ignored without feedback.
  if (index < 0 || static_cast<std::size_t>(index) >= comboEntries_.size()) return;
  // Copies: the save rebuilds the rows and the combo may be refilled.
  const std::string vmID = row->instance.ID;
  const std::string nodeID = comboEntries_[static_cast<std::size_t>(index)].nodeID;
  setVMRule(vmID, nodeID);
}

std::optional<VMBoxModel::Picker> VMBoxModel::pickerFor(std::optional<int> index) const {
  const vmRow* row = table_.at(index);
  if (row == nullptr) return std::nullopt;
  Picker picker;
  picker.vmID = row->instance.ID;
  // The node list is read afresh, not taken from the combo's cached entries.
  picker.entries = nodeChoices(*state_.Nodes());
  picker.checked = checkedChoice(picker.entries, row->nodeID);
  return picker;
}

void VMBoxModel::pickerChosen(const Picker& picker, unsigned command) {
  // A command that matches no entry changes nothing.
  if (std::optional<nodeMenuItem> chosen = pickedChoice(picker.entries, command)) setVMRule(picker.vmID, chosen->nodeID);
}

void VMBoxModel::rereadLists() {
  const contracts::ProfileSettings profile = state_.Settings();
  rules_ = profile.VMRules;
  excluded_ = profile.VMExcludedIDs;
}

contracts::Status VMBoxModel::saveLists(
    const std::optional<std::map<std::string, contracts::VMNetworkResult>>& results) {
  contracts::ProfileSettings profile = state_.Settings();
  profile.VMRules = rules_;
  profile.VMExcludedIDs = excluded_;
  if (results) profile.VMNetworkResults = *results;
  return state_.SaveSettings(std::move(profile));
}

void VMBoxModel::setVMRule(const std::string& vmID, const std::string& nodeID) {
  // Reread first, so rules saved elsewhere since the last read are not overwritten.
  rereadLists();
  std::vector<VMRule> rules;
  for (const VMRule& rule : rules_) {
    // Every rule for this VM is dropped, so afterwards the VM has at most one rule. An empty
    // nodeID leaves it unbound.
    if (!sameVM(rule.VMID, vmID)) rules.push_back(rule);
  }
  if (!nodeID.empty()) rules.push_back({vmID, nodeID});
  rules_ = std::move(rules);
  if (const contracts::Status saved = saveLists(); !saved) {
    notify(toastError, std::string(kVMRuleSaveFailedPrefix) + saved.error().message());
    return;
  }
  // The engine hears the rules only after the save succeeded. With no runtime yet, the saved
  // profile carries them.
  if (std::shared_ptr<VMBoxEngine> engine = seams_.calls->Engine()) {
    engine->SetVMRules(rules_);
    engine->KickVMRefresh();
  }
  rebuildVMRows();
  feedback(std::string(kVMRuleSavedPrefix) + vmID + std::string(kVMRuleSavedSuffix));
}

void VMBoxModel::removeVM(std::optional<int> current) {
  const vmRow* row = table_.at(current);
  if (row == nullptr) return;
  const VMInstance vm = row->instance;
  const std::string question =
      std::string(kVMRemoveQuestionPrefix) + vm.Name + std::string(kVMRemoveQuestionSuffix);
  // Without a confirm seam, nothing is removed.
  if (!seams_.confirm || !seams_.confirm(kVMRemoveTitle, question)) return;
  rereadLists();
  // The exclusion and the dropped rules go out in one save.
  excluded_.push_back(vm.ID);
  std::erase_if(rules_, [&](const VMRule& rule) { return sameVM(rule.VMID, vm.ID); });
  // The engine drops the VM at its next regular VM refresh: it reads the excluded IDs from the
  // saved profile, so no early refresh is asked for.
  if (const contracts::Status saved = saveLists(); !saved) {
    notify(toastError, std::string(kVMRemoveFailedPrefix) + saved.error().message());
    return;
  }
  rebuildVMRows();
  feedback(std::string(kVMRemovedPrefix) + vm.Name + std::string(kVMRemovedSuffix));
}

void VMBoxModel::configureVMs() {
  feedback(kVMConfiguring);
  // The feedback shows even when a run is already going; a second click starts nothing.
  if (configuring_) return;
  configuring_ = true;
  rereadLists();
  VMConfigureJob job;
  job.vms = visibleInstances();
  job.excluded = excluded_;
  const NodeList nodes = state_.Nodes();
  job.nodes = *nodes;
  // A stable sort by ID, so the plan does not depend on the library's order. clickNodes keeps this
  // list for carryVMRules to compare against afterwards.
  std::stable_sort(job.nodes.begin(), job.nodes.end(),
                   [](const NodeRecord& a, const NodeRecord& b) { return a.ID < b.ID; });
  job.subnet = state_.Settings().VMSubnet;
  // Taken now, on the window thread, and carried through the task to configurationDone.
  std::shared_ptr<VMBoxEngine> engine = seams_.calls->Engine();
  std::vector<NodeRecord> clickNodes = job.nodes;
  // The task captures this, but uses it only in the posted callback after checking alive.
  startTask([this, alive = std::weak_ptr<int>(alive_), calls = seams_.calls, post = seams_.post, job = std::move(job),
             clickNodes = std::move(clickNodes), engine = std::move(engine)]() mutable {
    std::optional<VMConfigureOutcome> outcome;
    crash::Handle(crash::kSiteUiConfigureVMs, [&] { outcome = runVMConfiguration(*calls, std::move(job)); });
    // Also after a failure, so that the button comes back.
    if (!post) return;
    post([this, alive, outcome = std::move(outcome), clickNodes = std::move(clickNodes),
          engine = std::move(engine)]() mutable {
      // alive expires once the model's alive_ is destroyed, so a run that ends after the model is
      // gone does nothing.
      if (alive.expired()) return;
      configurationDone(std::move(outcome), std::move(clickNodes), std::move(engine));
    });
  });
}

void VMBoxModel::configurationDone(std::optional<VMConfigureOutcome> outcome, std::vector<NodeRecord> clickNodes,
                                   std::shared_ptr<VMBoxEngine> engine) {
  // Cleared first, so the button comes back on every outcome, including a failed run.
  configuring_ = false;
  if (!outcome) return;  // the crash reporter has it
  if (outcome->stopNotice) {
    notify(toastError, *outcome->stopNotice);
    feedback(outcome->stopFeedback);
    return;
  }
  // The table takes the run's VM list.
  instances_ = outcome->vms;
  // The lists as stored now: a VM taken out during the run stays out and unbound, and the rules
  // follow nodes that were renumbered meanwhile.
  rereadLists();
  const NodeList nodes = state_.Nodes();
  std::vector<VMRule> rules = carryVMRules(outcome->rules, clickNodes, *nodes);
  // Rules for VMs excluded while the run went on are dropped.
  std::erase_if(rules, [&](const VMRule& rule) { return isExcluded(rule.VMID, excluded_); });
  rules_ = std::move(rules);
  // The per-VM results are saved too, and the rows built below show them.
  if (const contracts::Status saved = saveLists(outcome->result.Results); !saved) {
    const std::string text = std::string(kVMConfigureSaveFailedPrefix) + saved.error().message();
    feedback(text);
    notify(toastError, text);
    return;
  }
  // The engine taken at click time; if there was none then, the engine is not updated.
  if (engine) {
    engine->SetGatewayState(outcome->state);
    engine->SetVMRules(rules_);
  }
  rebuildVMRows();
  // The missing-node count uses the rules as finally saved.
  feedback(vmConfigureSummary(*outcome, rules_));
}

}  // namespace talvex::ui

// The application state: nodes, profile and test jobs behind one lock, and the runtime assembled,
// started and stopped.
#include "ui/state/app_state.hpp"

#include <algorithm>
#include <set>
#include <span>
#include <utility>

#include "contracts/format.hpp"
#include "contracts/nodestatus.hpp"
#include "contracts/text.hpp"
#include "contracts/time.hpp"
#include "core/allocation_engine.hpp"
#include "core/node_save.hpp"
#include "crash/sites.hpp"
#include "probe/batch.hpp"
#include "probe/endpoint.hpp"
#include "probe/prober.hpp"
#include "probe/result_reset.hpp"
#include "probe/tracker.hpp"
#include "ui/state/detail/merge_results.hpp"
#include "ui/state/detail/task_set.hpp"
#include "ui/state/errors.hpp"

namespace talvex::ui {

namespace {

using contracts::NodeRecord;
using contracts::ProfileSettings;
using contracts::Status;

// The IDs with surrounding white space removed; blank ones dropped.
std::set<std::string, std::less<>> trimmedIDSet(const std::vector<std::string>& ids) {
  // Example: {" a ", "", "a"} gives {"a"}: spaces are trimmed, blanks dropped and duplicates
  // merged.
  std::set<std::string, std::less<>> set;
  for (const std::string& id : ids) {
    std::string_view trimmed = contracts::TrimSpace(id);
    if (!trimmed.empty()) set.emplace(trimmed);
  }
  return set;
}

// Fills each node's short and detailed status text, then freezes the list as a shared const
// vector. Readers share the pointer, and every change publishes a new list.
NodeList publishedList(std::vector<NodeRecord> nodes) {
  for (NodeRecord& node : nodes) {
    contracts::NodeStatus status = contracts::DescribeNodeStatus(node);
    node.StatusShort = std::move(status.Short);
    node.StatusDetail = std::move(status.Detail);
  }
  return std::make_shared<const std::vector<NodeRecord>>(std::move(nodes));
}

ProfileSettings normalisedProfile(ProfileSettings profile) {
  // Example: 0 becomes 1, and 25 becomes 10.
  profile.WindowsPerNode = std::clamp<std::int32_t>(profile.WindowsPerNode, 1, 10);
  const auto mode = static_cast<std::int32_t>(profile.Mode);
  // Any mode outside 0 to 3 falls back to sequential, the same range SetMode accepts.
  if (mode < 0 || mode > 3) profile.Mode = contracts::ProxyMode::kSequential;
  // Every saved profile is marked active.
  profile.IsActive = true;
  return profile;
}

// Rules of kept nodes take the new ID; rules of deleted (or already missing) nodes go; rules
// without a node stay.
std::vector<contracts::VMRule> remappedRules(const std::vector<contracts::VMRule>& rules,
                                             const std::map<std::string, std::string>& oldToNew) {
  // Example: with the map {"1"→"1", "3"→"2"}, a rule on " 3 " becomes node "2", a rule on "2" is
  // dropped, and a rule with a blank node is kept as it is.
  std::vector<contracts::VMRule> kept;
  for (const contracts::VMRule& rule : rules) {
    std::string_view nodeID = contracts::TrimSpace(rule.NodeID);
    if (nodeID.empty()) {
      kept.push_back(rule);
      continue;
    }
    auto found = oldToNew.find(std::string(nodeID));
    if (found == oldToNew.end()) continue;
    kept.push_back({rule.VMID, found->second});
  }
  return kept;
}

}  // namespace

// Identifies a node by its endpoint without the password. ImportNodes uses it to find imported
// nodes again after normalisation has assigned their IDs.
std::string nodeEndpointKey(const NodeRecord& node) { return probe::EndpointWithoutPassword(node); }

// An empty statePath opens the store at its default location. A store failure is returned as the
// error, and no AppState is made.
contracts::Result<std::unique_ptr<AppState>> AppState::New(AppStateOptions options) {
  contracts::Result<std::unique_ptr<store::Store>> opened =
      options.statePath.empty() ? store::Store::Open(options.storeOptions)
                                : store::Store::OpenAt(options.statePath, options.storeOptions);
  if (!opened) return std::move(opened).error();
  return std::unique_ptr<AppState>(new AppState(std::move(options), std::move(*opened)));
}

AppState::AppState(AppStateOptions options, std::unique_ptr<store::Store> store)
    : options_(std::move(options)),
      store_(std::move(store)),
      prober_(std::make_unique<probe::Prober>(options_.probeSettings)),
      runtimeTasks_(std::make_unique<detail::TaskSet>()),
      jobTasks_(std::make_unique<detail::TaskSet>()) {
  // Stale probe results are cleared against the current time before the first list is published.
  store::State state = store_->Snapshot();
  probe::SanitizeStaleResults(state.Nodes, contracts::Now());
  nodes_ = publishedList(std::move(state.Nodes));
  settings_ = std::move(state.Settings);
}

// The order matters: stop the runtime, cancel the test, wait for both task sets, unhook the
// engine's sinks, then destroy the relay before the engine.
AppState::~AppState() {
  StopRuntime();
  CancelJob();
  jobTasks_->JoinAll();
  runtimeTasks_->JoinAll();
  // A scan that outlived the engine's stop must not reach the relay, which goes first.
  if (engineOwned_) {
    engineOwned_->SetPolicySink({});
    engineOwned_->SetVMRuleSink({});
  }
  // The relay goes first; after the sinks were cleared above, the engine no longer holds a way to
  // reach it.
  runtimeOwned_.reset();
  engineOwned_.reset();
}

// Only the shared pointer is copied under mu_; the list itself is never copied here.
NodeList AppState::currentNodes() const {
  std::lock_guard lock(mu_);
  return nodes_;
}

NodeList AppState::Nodes() const { return currentNodes(); }

ProfileSettings AppState::Settings() const {
  std::lock_guard lock(mu_);
  return settings_;
}

// Null until StartRuntime has run.
engine::Engine* AppState::Runtime() const {
  std::lock_guard lock(mu_);
  return rt_;
}

// Empty when no engine exists. Otherwise it is read from the engine's current snapshot of
// assignments.
std::vector<contracts::ProcessIdentity> AppState::AssignedProcesses() const {
  engine::Engine* engine = Runtime();
  if (engine == nullptr) return {};
  return detail::AssignedIdentities(engine->Snapshot().assignments);
}

std::vector<std::int32_t> AppState::AssignedProcessIDs() const {
  std::vector<std::int32_t> ids;
  for (const contracts::ProcessIdentity& identity : AssignedProcesses()) ids.push_back(identity.ProcessID);
  return ids;
}

// The engine calls this on each scan. Queued renumberings are applied to the allocation engine in
// the order they were queued, then cleared.
engine::ProviderResult AppState::stateProvider() {
  NodeList list;
  ProfileSettings settings;
  {
    // One hold: the list, the profile and the renumberings that belong to the list, so no scan
    // decides with the new list over assignments that still carry the old IDs.
    std::lock_guard lock(mu_);
    list = nodes_;
    settings = settings_;
    for (const std::map<std::string, std::string>& remap : pendingRemaps_) alloc_->RemapNodeIDs(remap);
    pendingRemaps_.clear();
  }
  // The list is copied into the result after mu_ is released.
  return {std::vector<NodeRecord>(list->begin(), list->end()), std::move(settings)};
}

void AppState::StartRuntime() {
  ProfileSettings copy;
  engine::Engine* engine = nullptr;
  dataplane::Runtime* relay = nullptr;
  {
    std::lock_guard lock(mu_);
    // A second call returns here while rt_ is set.
    if (rt_ != nullptr) return;
    // Builds the allocation engine, the engine and the relay under mu_. The engine feeds the relay
    // policy and VM rule names, and the relay feeds the engine traffic and health.
    alloc_ = core::NewAllocationEngine();
    engine::EngineOptions engineOptions;
    engineOptions.capture = options_.capture;
    engineOwned_ = std::make_unique<engine::Engine>(*alloc_, [this] { return stateProvider(); },
                                                    std::move(engineOptions));
    engine = engineOwned_.get();
    dataplane::TrafficSink traffic = [engine](std::int32_t pid, std::int64_t sent, std::int64_t received,
                                              bool established, const std::string& lastError) {
      engine->UpdateTraffic(pid, sent, received, established, lastError);
    };
    dataplane::HealthSink health = [engine](bool ready, const std::string& note) {
      engine->SetDriverReady(ready);
      engine->SetHealthNote(note);
    };
    runtimeOwned_ = std::make_unique<dataplane::Runtime>(std::move(traffic), std::move(health),
                                                         options_.driverOpener);
    relay = runtimeOwned_.get();
    engine->SetPolicySink([relay](std::span<const contracts::AssignmentSnapshot> assignments,
                                  std::span<const NodeRecord> nodes, std::span<const std::int32_t> blocked,
                                  bool remoteDNS) { relay->UpdatePolicy(assignments, nodes, blocked, remoteDNS); });
    engine->SetVMRuleSink([relay](std::span<const std::string> names) { return relay->SetRules(names); });
    rt_ = engine;
    dp_ = relay;
    settings_.IsActive = true;
    copy = settings_;
  }
  // A failed settings save is ignored here; the profile in memory is already active.
  std::ignore = store_->SaveSettings(copy);
  engine->SetVMRules(copy.VMRules);
  if (options_.vmScan) engine->SetVMProvider(options_.vmScan);
  // The first scan runs here, after mu_ is released: it takes mu_ through the provider.
  engine->Start();
  // The relay starts on a runtime task. A failure leaves the engine running, marks the driver not
  // ready, and stores the error text as its health note.
  runtimeTasks_->Spawn(crash::kSiteUiDpStart, [engine, relay] {
    Status started = relay->Start();
    if (started.ok()) return;
    engine->SetDriverReady(false);
    engine->SetHealthNote(started.error().message());
  });
}

// Only dp_ is cleared. rt_ keeps pointing at the stopped engine, which stays owned until the
// destructor.
void AppState::StopRuntime() {
  engine::Engine* engine = nullptr;
  dataplane::Runtime* relay = nullptr;
  {
    std::lock_guard lock(mu_);
    engine = rt_;
    relay = dp_;
    dp_ = nullptr;
  }
  if (engine != nullptr) engine->Stop();
  if (relay != nullptr) std::ignore = relay->Close();
  // Waits for the relay start and any extra scans still running.
  runtimeTasks_->JoinAll();
}

void AppState::startExtraScan(engine::Engine& engine) {
  engine::Engine* target = &engine;
  // The raw pointer stays valid because engineOwned_ keeps the engine, and the destructor joins
  // these tasks before resetting it.
  runtimeTasks_->Spawn(crash::kSiteUiRtScan, [target] { target->Scan(); });
}

Status AppState::SetMode(std::int32_t mode) {
  // Valid modes are 0 to 3. Choosing the current mode saves nothing and starts no scan.
  if (mode < 0 || mode > 3) return contracts::Error(contracts::Format(kInvalidMode, mode), kCodeInvalidMode);
  ProfileSettings copy = Settings();
  if (static_cast<std::int32_t>(copy.Mode) == mode) return {};
  copy.Mode = static_cast<contracts::ProxyMode>(mode);
  Status saved = SaveSettings(std::move(copy));
  if (!saved.ok()) return saved;
  // Beside the loop, so the new mode shows before the next tick; the engine's scan lock keeps the
  // two scans apart.
  if (engine::Engine* engine = Runtime()) startExtraScan(*engine);
  return {};
}

Status AppState::SaveSettings(ProfileSettings profile) {
  profile = normalisedProfile(std::move(profile));
  {
    std::lock_guard lock(mu_);
    // Memory is updated before the store, so a failed save returns its error with the new profile
    // already in memory.
    settings_ = profile;
  }
  Status saved = store_->SaveSettings(profile);
  if (!saved.ok()) return saved;
  if (engine::Engine* engine = Runtime()) engine->SetVMRules(profile.VMRules);
  const std::string executable = options_.self.executable ? options_.self.executable() : std::string();
  // Auto-start is set only when both the executable lookup and the setter are supplied and the
  // path is not empty. Its result is ignored.
  if (!executable.empty() && options_.self.setAutoStart) {
    std::ignore = options_.self.setAutoStart(kAutoStartValueName, executable, profile.StartUIWithWindows);
  }
  return {};
}

Status AppState::SaveWindowPlacement(std::optional<contracts::WindowPlacement> placement) {
  // A missing placement is a no-op that succeeds.
  if (!placement) return {};
  ProfileSettings copy = Settings();
  copy.WindowPlacement = std::move(placement);
  return SaveSettings(std::move(copy));
}

Status AppState::commitNodes(std::vector<NodeRecord> list, std::optional<std::map<std::string, std::string>> remap) {
  // The store is written first. A failed save returns without touching the published list or the
  // profile.
  Status saved = store_->SaveNodes(list);
  if (!saved.ok()) return saved;
  NodeList published = publishedList(std::move(list));
  std::optional<ProfileSettings> followed;
  {
    // The list, the profile's VM rules and the assignments' renumbering change in one hold, so a
    // scan sees all of them or none.
    std::lock_guard lock(mu_);
    nodes_ = std::move(published);
    // Returning inside the block releases mu_. Only a deletion passes a remap.
    if (!remap) return {};
    std::vector<contracts::VMRule> rules = remappedRules(settings_.VMRules, *remap);
    // The profile is saved again only when the remap actually changed a rule.
    if (rules != settings_.VMRules) {
      settings_.VMRules = std::move(rules);
      followed = settings_;
    }
    // Before StartRuntime there are no assignments to follow.
    if (rt_ != nullptr) pendingRemaps_.push_back(std::move(*remap));
  }
  // The store write happens after mu_ is released.
  if (followed) followDeletedVMRules(*followed);
  return {};
}

Status AppState::SaveNodes(std::vector<NodeRecord> edited) {
  // nodesWriteMu_ orders every read-change-commit on the list, so two writers cannot start from
  // the same old list.
  std::lock_guard write(nodesWriteMu_);
  NodeList old = currentNodes();
  contracts::Result<std::vector<NodeRecord>> normalised = core::NormalizeNodes(edited);
  if (!normalised) return std::move(normalised).error();
  // The old list is passed with the normalised one so results of changed nodes can be reset.
  probe::ResetChangedResults(*old, *normalised);
  return commitNodes(std::move(*normalised));
}

Status AppState::SetEnabled(const std::vector<std::string>& ids, bool enabled) {
  const auto set = trimmedIDSet(ids);
  // Blank or whitespace-only IDs alone change nothing.
  if (set.empty()) return {};
  std::lock_guard write(nodesWriteMu_);
  std::vector<NodeRecord> copy = *currentNodes();
  int changed = 0;
  for (NodeRecord& node : copy) {
    if (!set.contains(node.ID) || node.Enabled == enabled) continue;
    node.Enabled = enabled;
    ++changed;
  }
  // When every named node already has the wanted state, nothing is saved.
  if (changed == 0) return {};
  return commitNodes(std::move(copy));
}

contracts::Result<std::int32_t> AppState::SetExpiry(const std::vector<std::string>& ids, std::string_view mode,
                                                    std::string_view date, std::int32_t days, std::int32_t months) {
  std::lock_guard write(nodesWriteMu_);
  NodeList current = currentNodes();
  contracts::Result<core::NodeExpiryEdit> edit = core::ApplyNodeExpiry(*current, ids, mode, date, days, months);
  if (!edit) return std::move(edit).error();
  // No changes means nothing is saved, and 0 is returned.
  if (edit->Changed == 0) return 0;
  const std::int32_t changed = edit->Changed;
  Status saved = commitNodes(std::move(edit->Nodes));
  if (!saved.ok()) return std::move(saved).error();
  return changed;
}

Status AppState::DeleteNodes(const std::vector<std::string>& ids) {
  const auto set = trimmedIDSet(ids);
  if (set.empty()) return {};
  std::lock_guard write(nodesWriteMu_);
  NodeList current = currentNodes();
  std::vector<NodeRecord> kept;
  std::vector<std::string> keptOldIDs;
  for (const NodeRecord& node : *current) {
    if (set.contains(node.ID)) continue;
    kept.push_back(node);
    keptOldIDs.push_back(node.ID);
  }
  // Kept nodes stay in list order. The map below pairs each old ID with the ID at the same
  // position after renumbering.
  std::vector<NodeRecord> renumbered = core::RenumberNodes(kept);
  std::map<std::string, std::string> oldToNew;
  for (std::size_t i = 0; i < renumbered.size(); ++i) oldToNew.emplace(keptOldIDs[i], renumbered[i].ID);
  return commitNodes(std::move(renumbered), std::move(oldToNew));
}

void AppState::followDeletedVMRules(const ProfileSettings& profile) {
  // After the nodes: the file never names a node its node list lacks. A failure leaves the
  // profile in memory following the nodes; the next profile save writes it. The allocation
  // engine's copy of the rules follows the queued renumbering with the assignments: handing it the
  // renumbered rules as well would renumber them twice.
  std::ignore = store_->SaveSettings(profile);
}

std::map<std::string, std::string> AppState::AllocationVMRulesForTest() const {
  std::lock_guard lock(mu_);
  // Empty before StartRuntime creates the allocation engine.
  return alloc_ ? alloc_->VMRules() : std::map<std::string, std::string>{};
}

contracts::Result<std::vector<std::string>> AppState::ImportNodes(std::vector<NodeRecord> imported) {
  std::lock_guard write(nodesWriteMu_);
  NodeList current = currentNodes();
  // The current list comes first, then the imported nodes, before normalising the whole.
  std::vector<NodeRecord> combined(current->begin(), current->end());
  combined.insert(combined.end(), imported.begin(), imported.end());
  contracts::Result<std::vector<NodeRecord>> normalised = core::NormalizeNodes(combined);
  if (!normalised) return std::move(normalised).error();
  probe::ResetChangedResults(*current, *normalised);
  // The commit keeps the IDs: the imported endpoints' nodes are found in the list before it goes.
  std::set<std::string> keys;
  for (const NodeRecord& node : imported) keys.insert(nodeEndpointKey(node));
  std::vector<std::string> ids;
  for (const NodeRecord& node : *normalised) {
    // An imported node whose endpoint matches an existing node also returns that node's ID.
    if (keys.contains(nodeEndpointKey(node))) ids.push_back(node.ID);
  }
  Status saved = commitNodes(std::move(*normalised));
  if (!saved.ok()) return std::move(saved).error();
  return ids;
}

contracts::Result<std::string> AppState::StartTest(const std::vector<std::string>& ids, std::string_view kind) {
  // Fails on an empty selection, on a test still active, and on a selection that names no current
  // node.
  if (ids.empty()) return contracts::Error(std::string(kNoSelection), kCodeNoSelection);
  NodeList current;
  {
    std::lock_guard lock(mu_);
    if (job_ && job_->Snapshot().Active) return contracts::Error(std::string(kJobRunning), kCodeJobRunning);
    current = nodes_;
  }
  // The list is never changed in place, so the targets are picked outside the lock: for 5,000
  // nodes that is long enough to stall the window thread's Nodes.
  const auto set = trimmedIDSet(ids);
  std::vector<NodeRecord> targets;
  for (const NodeRecord& node : *current) {
    if (set.contains(node.ID)) targets.push_back(node);
  }
  if (targets.empty()) return contracts::Error(std::string(kNodesGone), kCodeNodesGone);
  const auto total = static_cast<std::int32_t>(targets.size());
  std::shared_ptr<probe::Tracker> tracker = probe::NewTracker(kind, total);
  {
    // Apart from the check above: every caller is on the window thread, so no second job starts
    // in between.
    std::lock_guard lock(mu_);
    job_ = tracker;
  }
  // The batch works on copies of the targets, and its results reach the list only through
  // mergeProbeResults under the write lock.
  jobTasks_->Spawn(crash::kSiteUiTestBatch, [this, tracker, targets = std::move(targets)]() mutable {
    std::vector<NodeRecord> tested = probe::TestNodesBatch(nullptr, std::move(targets), tracker, *prober_);
    mergeProbeResults(tested);
  });
  return std::string(kTestStartedPrefix) + std::to_string(total) + std::string(kTestStartedSuffix);
}

void AppState::CancelJob() {
  std::shared_ptr<probe::Tracker> job;
  {
    std::lock_guard lock(mu_);
    job = job_;
  }
  // Cancel runs outside mu_.
  if (job) job->Cancel();
}

std::optional<contracts::NodeJobProgress> AppState::Job() const {
  std::shared_ptr<probe::Tracker> job;
  {
    std::lock_guard lock(mu_);
    job = job_;
  }
  // job_ is only replaced by the next StartTest, so a finished job's last snapshot keeps being
  // returned.
  if (!job) return std::nullopt;
  return job->Snapshot();
}

void AppState::AutoTestOnce() {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(mu_);
    // Skipped if it has already run or any test has been started. The flag is set even when no
    // node is enabled.
    if (autoTest_ || job_) return;
    autoTest_ = true;
    for (const NodeRecord& node : *nodes_) {
      if (node.Enabled) ids.push_back(node.ID);
    }
  }
  // The result is ignored; a refused start is not retried.
  if (!ids.empty()) std::ignore = StartTest(ids, "test");
}

void AppState::mergeProbeResults(const std::vector<NodeRecord>& tested) {
  std::lock_guard write(nodesWriteMu_);
  NodeList current = currentNodes();
  // MergeResults runs against the list as it is now, not the list the test started from. An empty
  // result means there is nothing to commit.
  std::optional<std::vector<NodeRecord>> merged = detail::MergeResults(*current, tested);
  if (!merged) return;
  // A failed save leaves the results in the tracker's counts only.
  std::ignore = commitNodes(std::move(*merged));
}

}  // namespace talvex::ui

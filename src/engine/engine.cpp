// The control engine's scan, decisions, policy and loop.
#include "engine/engine.hpp"

#include <exception>
#include <optional>

#include "contracts/text.hpp"
#include "core/decision.hpp"
#include "core/parent_aggregation.hpp"
#include "core/vm_plan.hpp"
#include "crash/crash.hpp"
#include "crash/sites.hpp"
#include "engine/detail/detection_latency.hpp"
#include "engine/detail/process_table.hpp"
#include "engine/detail/snapshot_rows.hpp"
#include "engine/detail/vm_rule_key.hpp"
#include "engine/errors.hpp"

namespace talvex::engine {
namespace {

// Stop waits this long for the loop. If a scan runs longer, the thread stays in loops_ and the
// destructor joins it.
constexpr std::chrono::seconds kStopWait{2};

// An empty std::function tests false, so an unset capture falls back to the system capture. The
// clock and the VM refresh below fall back the same way.
ProcessCapture orSystemCapture(ProcessCapture capture) {
  if (capture) return capture;
  return [] { return CaptureSystemProcesses(); };
}

Clock orNow(Clock clock) {
  if (clock) return clock;
  return [] { return contracts::Now(); };
}

std::unique_ptr<VMRefresh> orIdle(std::unique_ptr<VMRefresh> vm) {
  if (vm) return vm;
  return NewIdleVMRefresh();
}

std::vector<std::string> vmHostProcessNames() { return {core::VMHostProcesses.begin(), core::VMHostProcesses.end()}; }

}  // namespace

Engine::Engine(core::AllocationEngine& alloc, Provider provider, EngineOptions options)
    : alloc_(alloc),
      provider_(std::move(provider)),
      capture_(orSystemCapture(std::move(options.capture))),
      interval_(options.interval),
      clock_(orNow(std::move(options.clock))),
      vm_(orIdle(std::move(options.vm))) {}

// Stop's wait may time out while the loop is still inside a scan. The destructor then joins
// whatever loops_ still holds, with no time bound.
Engine::~Engine() {
  Stop();
  std::vector<std::thread> loops;
  {
    std::lock_guard lock(mu_);
    loops.swap(loops_);
  }
  for (std::thread& loop : loops) loop.join();
}

void Engine::Start() {
  {
    std::lock_guard lock(mu_);
    if (started_) return;
    started_ = true;
  }
  // The first scan runs before the thread exists. If it throws, started_ stays set and no loop is
  // made, so a later Start does nothing and Stop finds no loop to wait for.
  Scan();
  std::lock_guard lock(mu_);
  // The loop cannot count itself down before the lock is released, so counting after the thread
  // exists is safe and leaves no count behind when the thread cannot be made.
  loops_.emplace_back([this] { loop(); });
  ++loopsRunning_;
}

void Engine::Stop() {
  {
    std::lock_guard lock(mu_);
    if (!started_) return;
    started_ = false;
    stopClosed_ = true;
  }
  stopSignal_.notify_all();
  std::vector<std::thread> ended;
  {
    std::unique_lock lock(mu_);
    // The predicate is checked before waiting, so with no loop counted this returns at once. On a
    // time-out, loops_ is kept for the destructor.
    if (loopEnded_.wait_for(lock, kStopWait, [this] { return loopsRunning_ == 0; })) ended.swap(loops_);
  }
  // Past their last touch of the engine, so these joins return at once.
  for (std::thread& loop : ended) loop.join();
  vm_->StopGateway();
}

void Engine::Scan() {
  // This lock is held through the whole scan, including the publish, so the loop's scan, Start's
  // first scan and an extra Scan never interleave.
  std::lock_guard scanning(scanMu_);
  // With no provider set, the scan uses default settings and an empty node list.
  const ProviderResult current = provider_ ? provider_() : ProviderResult{};
  // The mode reset runs before the capture, so a mode change clears the allocation engine and the
  // blocked rows even when the capture then fails.
  resetForMode(current.settings.Mode);
  try {
    scanProcesses(current);
  } catch (...) {
    // The relay gets the policy on every way out of a scan.
    publishPolicy(current);
    // After the policy is published, the exception still reaches the caller. On the loop, safeScan
    // hands the scan to crash::Handle.
    throw;
  }
  publishPolicy(current);
}

void Engine::SetPolicySink(PolicySink sink) {
  std::lock_guard lock(mu_);
  policySink_ = std::move(sink);
}

void Engine::SetDriverReady(bool ready) {
  std::lock_guard lock(mu_);
  driverReady_ = ready;
}

void Engine::SetHealthNote(std::string note) {
  std::lock_guard lock(mu_);
  healthNote_ = std::move(note);
}

void Engine::SetVMRuleSink(VMRuleSink sink) {
  std::lock_guard lock(mu_);
  vmRuleSink_ = std::move(sink);
  vmRuleKey_.clear();
}

void Engine::SetVMRules(std::span<const contracts::VMRule> rules) { alloc_.SetVMRules(rules); }

void Engine::UpdateTraffic(std::int32_t processID, std::int64_t bytesSent, std::int64_t bytesReceived,
                           bool established, std::string_view lastError) {
  alloc_.UpdateTraffic(processID, bytesSent, bytesReceived, established, lastError);
}

void Engine::SetVMProvider(VMProvider provider) { vm_->SetVMProvider(std::move(provider)); }

void Engine::SetGatewayState(vm::GatewayState state) { vm_->SetGatewayState(std::move(state)); }

void Engine::KickVMRefresh() { vm_->KickVMRefresh(); }

engine::Snapshot Engine::Snapshot() const {
  engine::Snapshot snapshot;
  snapshot.assignments = alloc_.Assignments();
  bool driverReady = false;
  std::string lastError;
  std::string healthNote;
  {
    std::lock_guard lock(mu_);
    snapshot.assignments.reserve(snapshot.assignments.size() + blocked_.size());
    for (const auto& [identity, row] : blocked_) snapshot.assignments.push_back(row);
    driverReady = driverReady_;
    lastError = lastError_;
    healthNote = healthNote_;
    snapshot.vmRows = vmStatus_;
  }
  addGatewayCounters(snapshot.vmRows, vm_->GatewayStats());
  // The blocked rows were appended after the assignments. Sorting puts them first, because their
  // NodeID is empty.
  sortSnapshotRows(snapshot.assignments);
  core::AggregateParentAssignments(snapshot.assignments);
  snapshot.status.DriverReady = driverReady;
  snapshot.status.Message = statusMessage(lastError, driverReady, healthNote);
  snapshot.status.At = clock_();
  return snapshot;
}

void Engine::safeScan() {
  crash::Handle(crash::kSiteEngineScan, [this] { Scan(); });
}

void Engine::scanProcesses(const ProviderResult& current) {
  // A failed capture prunes nothing and decides nothing. Scan still publishes the policy from the
  // state left unchanged.
  contracts::Result<ProcessTable> captured = capture_();
  if (!captured.ok()) {
    setLastError(std::string(kCaptureFailedPrefix) + captured.error().message());
    return;
  }
  // The error text is cleared only when a capture succeeds, so a capture error stays in the status
  // until then.
  setLastError("");
  const ProcessTable& processes = captured.value();
  // Pruning runs before deciding, so a process whose ID was reused is decided afresh instead of
  // keeping the old process's node.
  pruneExited(processes);
  if (current.settings.Mode == contracts::ProxyMode::kVM) {
    refreshVM(current, processes);
    return;
  }
  // An inactive profile decides nothing; the assignments made so far stay.
  if (current.settings.IsActive) decideAll(current, processes);
}

void Engine::decideAll(const ProviderResult& current, const ProcessTable& processes) {
  for (const core::ProcessSnapshot* process : orderedProcesses(processes)) {
    const core::Decision decision = alloc_.Decide(*process, current.settings, current.nodes);
    switch (decision.kind) {
      case core::DecisionKind::UseNode:
        // When a process moves from Block to UseNode, it leaves blocked_ here, so it is never both
        // proxied and listed as blocked.
        alloc_.Commit(*process, *decision.node, latencyOf(*process));
        removeBlocked(process->Identity());
        break;
      case core::DecisionKind::Block:
        setBlocked(*process, decision.reason, latencyOf(*process));
        break;
      // Direct clears only the blocked row. This loop does not Remove an assignment the allocation
      // engine already holds.
      case core::DecisionKind::Direct:
        removeBlocked(process->Identity());
        break;
    }
  }
}

void Engine::refreshVM(const ProviderResult& current, const ProcessTable& processes) {
  // The rules reach the allocation engine before the active check, so an inactive profile's rules
  // still replace the old ones.
  alloc_.SetVMRules(current.settings.VMRules);
  if (!current.settings.IsActive) {
    // Only the ordinary rules come back; a running gateway is left as it is.
    syncVMRules({});
    return;
  }
  syncVMRules(vmHostProcessNames());
  vm_->RefreshGateway(current.settings);
  std::optional<std::vector<contracts::VMStatusEntry>> rows =
      vm_->RefreshVMStatus(current.settings, processes, current.nodes, [this] { return mayStart(); });
  // An empty optional leaves the previous VM rows in place. Only a returned list replaces them.
  if (!rows) return;
  std::lock_guard lock(mu_);
  vmStatus_ = std::move(*rows);
}

void Engine::resetForMode(contracts::ProxyMode mode) {
  bool changed = false;
  {
    std::lock_guard lock(mu_);
    // The first scan, when lastMode_ is empty, clears nothing. A later scan whose mode differs
    // from the previous one clears both the allocation engine and the blocked rows.
    changed = lastMode_.has_value() && *lastMode_ != mode;
    lastMode_ = mode;
  }
  if (!changed) return;
  // The allocation engine is cleared outside mu_, because it takes its own lock.
  alloc_.Clear();
  std::lock_guard lock(mu_);
  blocked_.clear();
}

void Engine::pruneExited(const ProcessTable& processes) {
  for (const contracts::ProcessIdentity& identity : alloc_.Identities()) {
    // Each exited identity is removed by its full identity, which includes the creation ticks.
    if (exited(identity, processes)) alloc_.Remove(identity);
  }
  std::lock_guard lock(mu_);
  std::erase_if(blocked_, [&](const auto& entry) { return exited(entry.first, processes); });
}

std::int64_t Engine::latencyOf(const core::ProcessSnapshot& process) const {
  if (process.CreationTimeUtcTicks <= 0) return 0;
  return detectionLatency(process.CreationTimeUtcTicks, clock_().unixNanos);
}

void Engine::setLastError(std::string text) {
  std::lock_guard lock(mu_);
  lastError_ = std::move(text);
}

void Engine::setBlocked(const core::ProcessSnapshot& process, std::string_view reason, std::int64_t latencyMs) {
  contracts::AssignmentSnapshot row;
  row.Process = process.Identity();
  row.ParentProcessID = process.ParentProcessID;
  row.ProcessName = process.ProcessName;
  row.State = std::string(contracts::kStateBlockedPrefix).append(reason);
  row.DetectionLatencyMs = latencyMs;
  std::lock_guard lock(mu_);
  blocked_.insert_or_assign(row.Process, std::move(row));
}

void Engine::removeBlocked(const contracts::ProcessIdentity& identity) {
  std::lock_guard lock(mu_);
  blocked_.erase(identity);
}

void Engine::publishPolicy(const ProviderResult& current) {
  const contracts::ProfileSettings& settings = current.settings;
  PolicySink sink;
  {
    std::lock_guard lock(mu_);
    sink = policySink_;
  }
  // Outside VM mode, every scan asks for the unnarrowed rule list. The stored key turns this into
  // a no-op after the first accepted call. This runs even when no policy sink is set.
  if (settings.Mode != contracts::ProxyMode::kVM) syncVMRules({});
  if (!sink) return;
  if (!settings.IsActive) {
    // An inactive profile sends no assignments and no blocked IDs, but still sends the node list
    // and the remote DNS flag.
    sink({}, current.nodes, {}, settings.RemoteDNS);
    return;
  }
  if (settings.Mode == contracts::ProxyMode::kVM) {
    const auto [assignments, blockedIDs] = vmPolicy();
    sink(assignments, current.nodes, blockedIDs, settings.RemoteDNS);
    return;
  }
  const std::vector<contracts::AssignmentSnapshot> assignments = alloc_.Assignments();
  std::vector<std::int32_t> blockedIDs;
  {
    std::lock_guard lock(mu_);
    blockedIDs.reserve(blocked_.size());
    // The IDs come out in blocked_'s hash order, so the sink receives them unsorted.
    for (const auto& [identity, row] : blocked_) blockedIDs.push_back(identity.ProcessID);
  }
  sink(assignments, current.nodes, blockedIDs, settings.RemoteDNS);
}

std::pair<std::vector<contracts::AssignmentSnapshot>, std::vector<std::int32_t>> Engine::vmPolicy() const {
  std::vector<contracts::VMStatusEntry> rows;
  {
    std::lock_guard lock(mu_);
    rows = vmStatus_;
  }
  std::vector<contracts::AssignmentSnapshot> assignments;
  std::vector<std::int32_t> blockedIDs;
  for (const contracts::VMStatusEntry& row : rows) {
    // Rows that are offline, or whose Pid is not positive, are skipped and give the relay neither
    // an assignment nor a block.
    if (!row.Online || row.Pid <= 0) continue;
    // A running VM without a node must not reach the network around its node-less guest.
    if (contracts::IsBlank(row.NodeID)) {
      blockedIDs.push_back(row.Pid);
      continue;
    }
    contracts::AssignmentSnapshot assignment;
    // Creation ticks of 0 mean unknown, as they do in exited().
    assignment.Process = {row.Pid, 0};
    assignment.ProcessName = row.Name;
    assignment.NodeID = row.NodeID;
    assignment.State = row.State;
    assignments.push_back(std::move(assignment));
  }
  return {std::move(assignments), std::move(blockedIDs)};
}

void Engine::syncVMRules(std::span<const std::string> processNames) {
  VMRuleSink sink;
  {
    std::lock_guard lock(mu_);
    sink = vmRuleSink_;
  }
  if (!sink) return;
  std::string key = vmRuleKeyFor(processNames);
  {
    std::lock_guard lock(mu_);
    // An unchanged list makes no sink call. mu_ is released around the call itself, so the sink
    // runs without the engine's lock.
    if (key == vmRuleKey_) return;
  }
  const contracts::Status applied = sink(processNames);
  std::lock_guard lock(mu_);
  if (applied.ok()) {
    vmRuleKey_ = std::move(key);
  } else {
    // Clearing the key makes the next scan call the sink again, even with the same list.
    vmRuleKey_.clear();
  }
}

bool Engine::mayStart() const {
  std::lock_guard lock(mu_);
  return started_;
}

void Engine::loop() {
  using SteadyClock = std::chrono::steady_clock;
  // The first scan already ran in Start, so the loop's first scan waits a full interval.
  SteadyClock::time_point tick = SteadyClock::now() + interval_;
  bool pending = false;  // a tick fell due during the last scan
  for (;;) {
    {
      std::unique_lock lock(mu_);
      if (pending) {
        if (stopClosed_) break;
      } else {
        // wait_until returns the predicate's value: true means stop was signalled, false means the
        // tick arrived.
        if (stopSignal_.wait_until(lock, tick, [this] { return stopClosed_; })) break;
        tick += interval_;
      }
    }
    pending = false;
    safeScan();
    // Of the ticks that fell due while the scan ran, one waits and the rest are dropped.
    const SteadyClock::time_point now = SteadyClock::now();
    if (tick <= now) {
      pending = true;
      // With a 1000 ms interval, a tick due at 10 s and a scan ending at 12.5 s: 2.5 s divided by
      // 1 s gives 2, plus 1 makes 3, so the tick moves to 13 s. The pending scan runs at once.
      tick += ((now - tick) / interval_ + 1) * interval_;
    }
  }
  std::lock_guard lock(mu_);
  // The count-down and the notify under mu_ are this thread's last touch of the engine, which lets
  // Stop's joins return at once.
  --loopsRunning_;
  loopEnded_.notify_all();
}

}  // namespace talvex::engine

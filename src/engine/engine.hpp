// Engine: the control engine. Once a second it takes the node list and profile from its provider,
// captures the host's processes, forgets those that exited, has the allocation engine decide for
// every process (process modes) or runs the VM refresh (VM mode), and hands the resulting policy
// to the relay through its sinks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "contracts/models.hpp"
#include "contracts/result.hpp"
#include "contracts/time.hpp"
#include "core/allocation_engine.hpp"
#include "engine/process_capture.hpp"
#include "engine/vm_refresh.hpp"
#include "vm/gateway_state.hpp"

namespace talvex::engine {

// What the provider returns: the current node list and profile, used together for one scan.
struct ProviderResult {
  std::vector<contracts::NodeRecord> nodes;
  contracts::ProfileSettings settings;
};
using Provider = std::function<ProviderResult()>;

// (assignments to proxy, node list, process IDs to block, remote DNS): the relay's UpdatePolicy.
using PolicySink = std::function<void(std::span<const contracts::AssignmentSnapshot>,
                                      std::span<const contracts::NodeRecord>, std::span<const std::int32_t>, bool)>;
// The process names the driver's connect rules narrow to (all processes for the empty list): the
// relay's SetRules. An error means nothing was applied; the engine tries again at the next scan.
using VMRuleSink = std::function<contracts::Status(std::span<const std::string>)>;
// The current time; detection latencies are measured against it.
using Clock = std::function<contracts::Time()>;

// The service state beside a snapshot's rows.
struct RuntimeStatus {
  bool Started = true;   // always true in a snapshot
  bool Running = true;   // always true in a snapshot
  bool DriverReady = false;
  std::string Message;   // the last scan's error, the ready text, the health note or the not-loaded text
  contracts::Time At;    // when the snapshot was taken
};

// What the status page shows once a second: the assignments followed by the blocked processes
// (sorted, with their parents' roll-up filled in), the service state and the VM rows with the
// gateway's traffic counters.
struct Snapshot {
  std::vector<contracts::AssignmentSnapshot> assignments;
  RuntimeStatus status;
  std::vector<contracts::VMStatusEntry> vmRows;
};

// What New fixes and tests replace.
struct EngineOptions {
  ProcessCapture capture;                     // empty: CaptureSystemProcesses
  Clock clock;                                // empty: contracts::Now
  std::unique_ptr<VMRefresh> vm;              // empty: NewIdleVMRefresh (New gives NewVMRefresh's)
  std::chrono::milliseconds interval{1000};   // the loop's scan period
};

// Threads: Start, Stop, the setters and the readers may be called from any thread; scans run on
// the caller of Start (the first one), on the engine's loop thread and on any thread that calls
// Scan, one at a time: a scan that finds another running waits for it to end.
//
// Locks: one lock over the engine's fields, held only to read or write them and never while the
// engine calls out (provider, capture, allocation engine, sinks, VM refresh), so the allocation
// engine's lock is never taken under it. The scan lock above it is held for a whole scan.
//
// Lifetime: `alloc` must outlive the engine. Destroying the engine stops it and then waits for a
// scan that is still running. Every call of a scan is bounded (the VM tools 8 s each, ARP about one
// time-out, the gateway's start up to four netsh runs), so that wait ends; the application state
// keeps its engine until the process exits anyway, as it keeps the relay runtime. A readiness probe
// still running shares the VM refresh's state and may outlive the engine.
class Engine {
 public:
  Engine(core::AllocationEngine& alloc, Provider provider, EngineOptions options = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Marks the engine started, runs the first scan on the calling thread (a failure in it reaches
  // the caller), then starts the loop. Does nothing when already started. The stop signal is never
  // renewed, so the loop of a Start after Stop ends at its first wait.
  void Start();
  // Clears the started mark, signals the loop and waits for it at most 2 s; then stops the VM
  // gateway. Does nothing when not started. A scan that outlives the wait starts nothing more.
  void Stop();
  // One scan; also called by the application state for the extra scan after a mode change.
  void Scan();

  void SetPolicySink(PolicySink sink);
  void SetDriverReady(bool ready);
  void SetHealthNote(std::string note);
  // The next scan hands its rule list to the new sink even when the list did not change.
  void SetVMRuleSink(VMRuleSink sink);
  // Hands the rules to the allocation engine.
  void SetVMRules(std::span<const contracts::VMRule> rules);
  // The relay's traffic report of one process, handed to the allocation engine.
  void UpdateTraffic(std::int32_t processID, std::int64_t bytesSent, std::int64_t bytesReceived, bool established,
                     std::string_view lastError);

  // Each makes the next VM-mode scan refresh the VMs: a new VM list source, the host-only network
  // state after a one-click configuration, a VM newly bound to a node.
  void SetVMProvider(VMProvider provider);
  void SetGatewayState(vm::GatewayState state);
  void KickVMRefresh();
  // The assignments and blocked processes (sorted, roll-up filled in), the status with its message
  // and the VM rows with the running gateway's counters. Takes no lock across the allocation engine
  // or the gateway's counters; from the window thread once a second.
  engine::Snapshot Snapshot() const;

 private:
  void safeScan();
  void scanProcesses(const ProviderResult& current);
  void decideAll(const ProviderResult& current, const ProcessTable& processes);
  void refreshVM(const ProviderResult& current, const ProcessTable& processes);
  void resetForMode(contracts::ProxyMode mode);
  void pruneExited(const ProcessTable& processes);
  std::int64_t latencyOf(const core::ProcessSnapshot& process) const;
  void setLastError(std::string text);
  void setBlocked(const core::ProcessSnapshot& process, std::string_view reason, std::int64_t latencyMs);
  void removeBlocked(const contracts::ProcessIdentity& identity);
  void publishPolicy(const ProviderResult& current);
  std::pair<std::vector<contracts::AssignmentSnapshot>, std::vector<std::int32_t>> vmPolicy() const;
  void syncVMRules(std::span<const std::string> processNames);
  bool mayStart() const;
  void loop();

  core::AllocationEngine& alloc_;  // not under mu_: it has its own lock
  const Provider provider_;
  const ProcessCapture capture_;
  const std::chrono::milliseconds interval_;
  const Clock clock_;
  // Owns the VM fields of the engine (VM provider, gateway state, running gateway, probe).
  const std::unique_ptr<VMRefresh> vm_;

  // One scan at a time: the loop's, the first in Start and any extra one. Taken before mu_.
  std::mutex scanMu_;

  mutable std::mutex mu_;  // over every field below
  std::unordered_map<contracts::ProcessIdentity, contracts::AssignmentSnapshot> blocked_;
  std::string lastError_;
  std::string healthNote_;
  bool driverReady_ = false;
  PolicySink policySink_;
  std::vector<contracts::VMStatusEntry> vmStatus_;
  bool started_ = false;
  VMRuleSink vmRuleSink_;
  // The key of the last list the sink accepted; empty (keys never are) when the last call failed or
  // the sink was replaced since, so the next scan calls the sink.
  std::string vmRuleKey_;
  std::optional<contracts::ProxyMode> lastMode_;  // none before the first scan
  // The stop signal: set once for the engine's life, never cleared.
  bool stopClosed_ = false;
  std::condition_variable stopSignal_;
  int loopsRunning_ = 0;
  std::condition_variable loopEnded_;
  // Every loop thread not joined yet; a Stop that saw them end joins them, the destructor the rest.
  std::vector<std::thread> loops_;
};

// An engine over `alloc` and `provider` with the system's process capture, a 1 s interval and the VM
// refresh over the system's gateway; not started, with no sinks and no VM provider.
std::unique_ptr<Engine> New(core::AllocationEngine& alloc, Provider provider);

}  // namespace talvex::engine

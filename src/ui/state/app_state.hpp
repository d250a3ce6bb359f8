// AppState: the one object through which the window program reaches everything that is not a
// widget: the node library, the profile, the node test job, the control engine and the relay.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/models.hpp"
#include "contracts/result.hpp"
#include "dataplane/runtime.hpp"
#include "engine/engine.hpp"
#include "engine/process_capture.hpp"
#include "probe/probe_settings.hpp"
#include "store/store.hpp"

namespace talvex::core {
class AllocationEngine;
}
namespace talvex::probe {
class Prober;
class Tracker;
}  // namespace talvex::probe

namespace talvex::ui {

namespace detail {
class TaskSet;
}

// The node library as one commit left it, status texts filled. Every caller gets the same pointer
// until the next commit: a page that kept one compares it to see whether the library changed, and
// a caller that edits the list copies it first.
using NodeList = std::shared_ptr<const std::vector<contracts::NodeRecord>>;

// The program's own path and its start-with-Windows value (winapi::SelfExecutable and
// winapi::SetAutoStart in the program).
struct SelfProgram {
  std::function<std::string()> executable;  // empty, or an empty path: the Run value is left alone
  std::function<contracts::Status(std::string_view name, std::string_view executable, bool enable)> setAutoStart;
};

// What only the running system has, handed in so the state runs and is tested anywhere. The
// Windows program fills it with ProductionAppStateOptions (ui/state/production_options.hpp).
struct AppStateOptions {
  std::string statePath;                  // empty: store::StatePath()
  store::StoreOptions storeOptions;
  engine::ProcessCapture capture;         // to engine::EngineOptions::capture; empty: the system's
  dataplane::DriverOpener driverOpener;   // how the relay brings the driver up
  probe::ProbeSettings probeSettings;     // what a node test reaches through the node
  engine::VMProvider vmScan;              // the VM list; empty: the engine keeps its idle VM side
  SelfProgram self;
};

// Threads: every operation may be called from any thread; the window thread calls them all, the
// engine's scans call the provider, the relay calls the sinks and the test task merges its results.
//
// Locks: `mu_` guards the fields below it and is held only to read or replace them, never across
// a store write, a scan, the engine's Start or Stop, the relay's Start or Close or a job's Cancel,
// so the window thread waits on it for a pointer copy at most. Node edits are serialised by
// `nodesWriteMu_` (taken before `mu_` and before the store's lock): read, change, save, then
// publish the new list under `mu_`.
//
// Lifetime: the state owns the allocation engine, the control engine, the relay and the prober.
// The program makes it once and never destroys it (a started relay must live until exit, and the
// engine's destructor waits for a hung scan). Destroying it stops the runtime, cancels the job and
// joins every task thread.
class AppState {
 public:
  // Opens the store (migrating the legacy database when there is no state file), loads its
  // snapshot and clears stale test results. A store error is returned as it is.
  static contracts::Result<std::unique_ptr<AppState>> New(AppStateOptions options);

  ~AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  NodeList Nodes() const;
  contracts::ProfileSettings Settings() const;
  // The control engine; null before StartRuntime, kept after StopRuntime.
  engine::Engine* Runtime() const;
  // From the engine's snapshot in its order: the processes that hold a node and are not blocked,
  // each once; empty before StartRuntime.
  std::vector<std::int32_t> AssignedProcessIDs() const;
  std::vector<contracts::ProcessIdentity> AssignedProcesses() const;

  // Assembles the engine and the relay, runs the first scan on the calling thread and starts the
  // relay in the background ("ui.dpStart"); once per process. A relay that fails to start reaches
  // the engine's driver-ready flag and health note.
  void StartRuntime();
  // Stops the engine and closes the relay, then joins the start and extra-scan tasks; a second
  // call does nothing. A running test job goes on.
  void StopRuntime();

  contracts::Status SetMode(std::int32_t mode);
  contracts::Status SaveSettings(contracts::ProfileSettings profile);
  contracts::Status SaveWindowPlacement(std::optional<contracts::WindowPlacement> placement);
  contracts::Status SaveNodes(std::vector<contracts::NodeRecord> edited);
  contracts::Status SetEnabled(const std::vector<std::string>& ids, bool enabled);
  contracts::Result<std::int32_t> SetExpiry(const std::vector<std::string>& ids, std::string_view mode,
                                            std::string_view date, std::int32_t days, std::int32_t months);
  contracts::Status DeleteNodes(const std::vector<std::string>& ids);
  contracts::Result<std::vector<std::string>> ImportNodes(std::vector<contracts::NodeRecord> imported);

  // Starts a test job of `kind` ("test", "incremental", "import") on a task ("ui.testBatch").
  contracts::Result<std::string> StartTest(const std::vector<std::string>& ids, std::string_view kind);
  void CancelJob();
  std::optional<contracts::NodeJobProgress> Job() const;
  void AutoTestOnce();

  // Test-only: the allocation engine's VM rules (VM ID to node ID); empty before StartRuntime.
  std::map<std::string, std::string> AllocationVMRulesForTest() const;

 private:
  AppState(AppStateOptions options, std::unique_ptr<store::Store> store);

  engine::ProviderResult stateProvider();
  // Saves `list` and makes it the library; the caller holds nodesWriteMu_, not mu_. `remap` (old
  // ID to new, deleted nodes absent) comes from a delete: the profile's VM rules follow it, then
  // are saved, and the allocation engine follows it at the next provider call.
  contracts::Status commitNodes(std::vector<contracts::NodeRecord> list,
                                std::optional<std::map<std::string, std::string>> remap = std::nullopt);
  void mergeProbeResults(const std::vector<contracts::NodeRecord>& tested);
  void followDeletedVMRules(const contracts::ProfileSettings& profile);
  void startExtraScan(engine::Engine& engine);
  NodeList currentNodes() const;

  const AppStateOptions options_;
  const std::unique_ptr<store::Store> store_;
  const std::unique_ptr<probe::Prober> prober_;
  // In this order: the relay reports to the engine while it closes, the engine uses the allocation
  // engine until it is gone.
  std::unique_ptr<core::AllocationEngine> alloc_;
  std::unique_ptr<engine::Engine> engineOwned_;
  std::unique_ptr<dataplane::Runtime> runtimeOwned_;

  std::mutex nodesWriteMu_;
  mutable std::mutex mu_;  // over every field below
  NodeList nodes_;
  contracts::ProfileSettings settings_;
  std::shared_ptr<probe::Tracker> job_;
  engine::Engine* rt_ = nullptr;
  dataplane::Runtime* dp_ = nullptr;
  bool autoTest_ = false;
  // Renumberings the allocation engine has not followed yet, oldest first.
  std::vector<std::map<std::string, std::string>> pendingRemaps_;

  // Last: joined first when the state goes.
  std::unique_ptr<detail::TaskSet> runtimeTasks_;  // the relay's start and the extra scans
  std::unique_ptr<detail::TaskSet> jobTasks_;      // the test jobs
};

// The endpoint key of a node: trimmed lower-case host, port, "shadowsocks" or empty, trimmed
// lower-case method and trimmed user name, joined by "|". No password: it may be shown.
std::string nodeEndpointKey(const contracts::NodeRecord& node);

}  // namespace talvex::ui

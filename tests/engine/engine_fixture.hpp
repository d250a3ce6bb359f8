// What the engine's tests hand it in place of the application state and the relay: a provider whose
// nodes and profile the test changes between scans, a scripted process capture, a recording policy
// sink and a scripted VM refresh. Every part may be called from the engine's threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "contracts/models.hpp"
#include "core/allocation_engine.hpp"
#include "engine/detail/detection_latency.hpp"
#include "engine/engine.hpp"
#include "support/node_record.hpp"

namespace talvex::engine::test {

// A fixed "now": 2024-05-01 00:00:00 UTC.
inline constexpr std::int64_t kNowUnixNanos = 1'714'521'600'000'000'000;

// Creation ticks of a process started `agoMs` before kNowUnixNanos.
inline std::int64_t TicksAgo(std::int64_t agoMs) { return ticksFromUnixNanos(kNowUnixNanos) - agoMs * 10'000; }

// Polls `done` every `period` until it holds (true) or `limit` has passed (false).
inline bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5),
                       std::chrono::milliseconds period = std::chrono::milliseconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(period);
  }
  return true;
}

// The first assignment in table order of a process with ID `pid`, if any.
inline std::optional<contracts::AssignmentSnapshot> AssignmentOf(const core::AllocationEngine& alloc,
                                                                 std::int32_t pid) {
  for (const contracts::AssignmentSnapshot& row : alloc.Assignments()) {
    if (row.Process.ProcessID == pid) return row;
  }
  return std::nullopt;
}

// The snapshot's blocked rows: those without a node, which it sorts first by process ID.
inline std::vector<contracts::AssignmentSnapshot> BlockedIn(const Engine& engine) {
  std::vector<contracts::AssignmentSnapshot> blocked;
  for (contracts::AssignmentSnapshot& row : engine.Snapshot().assignments) {
    if (row.NodeID.empty()) blocked.push_back(std::move(row));
  }
  return blocked;
}

inline core::ProcessSnapshot Process(std::int32_t pid, std::string name, std::int64_t ticks = 0,
                                     std::int32_t parent = 0, std::string commandLine = "") {
  core::ProcessSnapshot process;
  process.ProcessID = pid;
  process.ParentProcessID = parent;
  process.CreationTimeUtcTicks = ticks;
  process.ProcessName = std::move(name);
  process.CommandLine = std::move(commandLine);
  return process;
}

inline core::ProcessSnapshot Emulator(std::int32_t pid, std::int64_t ticks = 0) {
  return Process(pid, "MEmuHeadless.exe", ticks);
}

inline contracts::NodeRecord Node(std::string id, std::string host = "127.0.0.1", std::int32_t port = 1080) {
  return talvex::test::MakeNode({.id = std::move(id), .host = std::move(host), .port = port});
}

// Active, one window per node, local IP blocked, remote DNS on.
inline contracts::ProfileSettings Active(contracts::ProxyMode mode = contracts::ProxyMode::kSequential) {
  contracts::ProfileSettings settings;
  settings.Mode = mode;
  settings.IsActive = true;
  settings.WindowsPerNode = 1;
  settings.BlockLocalIP = true;
  settings.RemoteDNS = true;
  return settings;
}

class ScriptedProvider {
 public:
  void Set(std::vector<contracts::NodeRecord> nodes, contracts::ProfileSettings settings) {
    std::lock_guard lock(mu_);
    current_ = {std::move(nodes), std::move(settings)};
  }
  void SetSettings(contracts::ProfileSettings settings) {
    std::lock_guard lock(mu_);
    current_.settings = std::move(settings);
  }
  Provider AsProvider() {
    return [this] {
      std::lock_guard lock(mu_);
      return current_;
    };
  }

 private:
  std::mutex mu_;
  ProviderResult current_;
};

// The process list as the test sets it, or an error; `during` runs inside every call.
class ScriptedCapture {
 public:
  void Set(std::vector<core::ProcessSnapshot> processes) {
    std::lock_guard lock(mu_);
    table_.clear();
    for (core::ProcessSnapshot& process : processes) table_.insert_or_assign(process.ProcessID, std::move(process));
    error_.reset();
  }
  void Fail(std::string message) {
    std::lock_guard lock(mu_);
    error_ = contracts::Error(std::move(message));
  }
  // Runs inside every capture with the call's number (1 for the first), without the lock.
  void During(std::function<void(int)> hook) {
    std::lock_guard lock(mu_);
    during_ = std::move(hook);
  }
  int Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  // Waits until at least `n` captures have begun.
  bool WaitCalls(int n, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, limit, [&] { return calls_ >= n; });
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard lock(mu_);
    return threads_;
  }
  std::vector<std::chrono::steady_clock::time_point> Times() {
    std::lock_guard lock(mu_);
    return times_;
  }

  ProcessCapture AsCapture() {
    return [this]() -> contracts::Result<ProcessTable> {
      std::function<void(int)> during;
      int call = 0;
      {
        std::lock_guard lock(mu_);
        call = ++calls_;
        threads_.push_back(std::this_thread::get_id());
        times_.push_back(std::chrono::steady_clock::now());
        during = during_;
      }
      changed_.notify_all();
      if (during) during(call);
      std::lock_guard lock(mu_);
      if (error_) return *error_;
      return table_;
    };
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  ProcessTable table_;
  std::optional<contracts::Error> error_;
  std::function<void(int)> during_;
  int calls_ = 0;
  std::vector<std::thread::id> threads_;
  std::vector<std::chrono::steady_clock::time_point> times_;
};

struct PolicyCall {
  std::vector<contracts::AssignmentSnapshot> assignments;
  std::vector<std::string> nodeIDs;
  std::vector<std::int32_t> blocked;
  bool remoteDNS = false;
};

class PolicyRecorder {
 public:
  PolicySink AsSink() {
    return [this](std::span<const contracts::AssignmentSnapshot> assignments,
                  std::span<const contracts::NodeRecord> nodes, std::span<const std::int32_t> blocked, bool remote) {
      PolicyCall call{{assignments.begin(), assignments.end()}, {}, {blocked.begin(), blocked.end()}, remote};
      for (const contracts::NodeRecord& node : nodes) call.nodeIDs.push_back(node.ID);
      std::lock_guard lock(mu_);
      calls_.push_back(std::move(call));
    };
  }
  std::vector<PolicyCall> Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  PolicyCall Last() {
    std::lock_guard lock(mu_);
    return calls_.empty() ? PolicyCall{} : calls_.back();
  }

 private:
  std::mutex mu_;
  std::vector<PolicyCall> calls_;
};

// A VM rule sink that records every list it gets and answers with the scripted results in turn
// (success once they run out).
class RuleRecorder {
 public:
  std::vector<contracts::Status> results;

  VMRuleSink AsSink() {
    return [this](std::span<const std::string> names) -> contracts::Status {
      std::lock_guard lock(mu_);
      lists_.emplace_back(names.begin(), names.end());
      const std::size_t call = lists_.size() - 1;
      return call < results.size() ? results[call] : contracts::Status();
    };
  }
  std::vector<std::vector<std::string>> Lists() {
    std::lock_guard lock(mu_);
    return lists_;
  }

 private:
  std::mutex mu_;
  std::vector<std::vector<std::string>> lists_;
};

// What the scripted VM refresh was asked and what it answers. Shared between the test and the
// refresh that the engine owns.
struct VMScript {
  std::mutex mu;
  std::condition_variable changed;
  int gatewayRefreshes = 0;
  int statusRefreshes = 0;
  int gatewayStops = 0;
  std::optional<std::vector<contracts::VMStatusEntry>> rows;  // the answer of every status refresh
  // When set, the status refresh with this number (1 for the first) waits until `release` is set.
  int holdRefresh = 0;
  bool release = false;
  std::vector<bool> mayStartAnswers;  // asked after every status refresh, as a start would ask it
  // What the engine's VM setters handed over.
  bool providerSet = false;
  std::optional<vm::GatewayState> gatewayState;
  int refreshRequests = 0;
  std::map<std::string, vmgw::Stat> stats;  // the gateway's counters Snapshot is given

  void Release() {
    {
      std::lock_guard lock(mu);
      release = true;
    }
    changed.notify_all();
  }
  bool WaitAnswers(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mu);
    return changed.wait_for(lock, limit, [&] { return mayStartAnswers.size() >= n; });
  }
  bool WaitStatusRefreshes(int n, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mu);
    return changed.wait_for(lock, limit, [&] { return statusRefreshes >= n; });
  }
};

class ScriptedVMRefresh final : public VMRefresh {
 public:
  explicit ScriptedVMRefresh(std::shared_ptr<VMScript> script) : script_(std::move(script)) {}

  void RefreshGateway(const contracts::ProfileSettings&) override {
    std::lock_guard lock(script_->mu);
    ++script_->gatewayRefreshes;
  }
  std::optional<std::vector<contracts::VMStatusEntry>> RefreshVMStatus(
      const contracts::ProfileSettings&, const ProcessTable&, std::span<const contracts::NodeRecord>,
      const std::function<bool()>& mayStart) override {
    std::optional<std::vector<contracts::VMStatusEntry>> rows;
    {
      std::unique_lock lock(script_->mu);
      const int call = ++script_->statusRefreshes;
      script_->changed.notify_all();
      if (call == script_->holdRefresh) script_->changed.wait(lock, [this] { return script_->release; });
      rows = script_->rows;
    }
    const bool granted = mayStart();
    {
      std::lock_guard lock(script_->mu);
      script_->mayStartAnswers.push_back(granted);
    }
    script_->changed.notify_all();
    return rows;
  }
  void StopGateway() override {
    std::lock_guard lock(script_->mu);
    ++script_->gatewayStops;
  }
  void SetVMProvider(VMProvider provider) override {
    std::lock_guard lock(script_->mu);
    script_->providerSet = static_cast<bool>(provider);
    ++script_->refreshRequests;
  }
  void SetGatewayState(vm::GatewayState state) override {
    std::lock_guard lock(script_->mu);
    script_->gatewayState = std::move(state);
    ++script_->refreshRequests;
  }
  void KickVMRefresh() override {
    std::lock_guard lock(script_->mu);
    ++script_->refreshRequests;
  }
  std::map<std::string, vmgw::Stat> GatewayStats() const override {
    std::lock_guard lock(script_->mu);
    return script_->stats;
  }
  vm::GatewayState CurrentGatewayState() const override {
    std::lock_guard lock(script_->mu);
    return script_->gatewayState.value_or(vm::GatewayState{});
  }

 private:
  std::shared_ptr<VMScript> script_;
};

// An engine over scripted collaborators with the clock fixed at kNowUnixNanos.
struct EngineRig {
  explicit EngineRig(std::chrono::milliseconds interval = std::chrono::milliseconds(1000))
      : engine(alloc, provider.AsProvider(), options(interval)) {
    engine.SetPolicySink(policy.AsSink());
  }

  core::AllocationEngine alloc;
  ScriptedProvider provider;
  ScriptedCapture capture;
  PolicyRecorder policy;
  std::shared_ptr<VMScript> vm = std::make_shared<VMScript>();
  Engine engine;  // last: its loop uses everything above

 private:
  EngineOptions options(std::chrono::milliseconds interval) {
    EngineOptions options;
    options.capture = capture.AsCapture();
    options.clock = [] { return contracts::Time{kNowUnixNanos, 0}; };
    options.vm = std::make_unique<ScriptedVMRefresh>(vm);
    options.interval = interval;
    return options;
  }
};

}  // namespace talvex::engine::test

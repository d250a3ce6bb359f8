// Tracker: the progress of one test job, readable from any thread while the job runs, and the
// job's cancel switch.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "contracts/models.hpp"
#include "probe/job_context.hpp"

namespace talvex::probe {

// Every operation may be called from any thread. The progress record has one lock; the cancelled
// flag is atomic, so the batch's dispatch loop reads it without the lock; the job's context has a
// lock of its own and is cancelled outside it. A tracker serves one job and is not reused.
//
// The tracker fills Active, Kind, Total, Completed, Succeeded, Failed, Skipped, ElapsedMs, AvgMs,
// EtaMs, Cancelled and Message of the record; the other fields stay zero or empty.
class Tracker {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Active, started now on `clock` (the steady clock when none is given).
  Tracker(std::string_view kind, std::int32_t total, Clock clock = nullptr);
  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  // A cancellable child of `parent` (null: a root) for the job, remembered so that Cancel reaches
  // it. When the tracker is already cancelled, the context starts cancelled.
  std::shared_ptr<JobContext> Context(const std::shared_ptr<JobContext>& parent);
  // Sets the cancelled flag, then cancels the remembered context.
  void Cancel();
  bool Cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

  // One node tested: Completed and Succeeded or Failed go up by one; the times are refreshed.
  void Record(bool succeeded);
  // One node passed over (disabled): Completed and Skipped go up by one.
  void Skip();
  // Ends the job: inactive, Cancelled as given; the message "检测完成" when every node completed,
  // else "已取消，已完成的结果已保留" when cancelled.
  void Finish(bool cancelled);
  // A copy of the record, with ElapsedMs brought up to date while the job is active.
  contracts::NodeJobProgress Snapshot() const;

 private:
  std::int64_t elapsedMs() const;
  void refreshTimes();  // under mutex_

  const Clock clock_;
  const std::chrono::steady_clock::time_point start_;
  mutable std::mutex mutex_;  // over progress_
  contracts::NodeJobProgress progress_;
  std::atomic<bool> cancelled_{false};
  std::mutex contextMutex_;  // over context_
  std::shared_ptr<JobContext> context_;
};

// An active tracker of `kind` for `total` nodes, started now.
std::shared_ptr<Tracker> NewTracker(std::string_view kind, std::int32_t total);

}  // namespace talvex::probe

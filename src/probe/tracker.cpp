// Progress counters and times of a test job.
#include "probe/tracker.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "probe/errors.hpp"

namespace talvex::probe {
namespace {

// A null clock becomes the steady clock, so clock_ is callable everywhere below.
Tracker::Clock orSteady(Tracker::Clock clock) {
  if (clock) return clock;
  return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace

Tracker::Tracker(std::string_view kind, std::int32_t total, Clock clock)
    : clock_(orSteady(std::move(clock))), start_(clock_()) {
  progress_.Active = true;
  progress_.Kind = std::string(kind);
  progress_.Total = total;
}

std::shared_ptr<JobContext> Tracker::Context(const std::shared_ptr<JobContext>& parent) {
  std::shared_ptr<JobContext> context = JobContext::Derive(parent);
  {
    std::lock_guard lock(contextMutex_);
    // Only the latest context is kept: a second call replaces the first, which Cancel then no
    // longer reaches.
    context_ = context;
  }
  // A Cancel that ran before the context was remembered has set the flag already.
  if (Cancelled()) context->Cancel();
  return context;
}

void Tracker::Cancel() {
  // The flag is set before the context is read under the lock. A concurrent Context either stored
  // its context before this read and is cancelled below, or takes the lock after, and its own
  // Cancelled check then sees the flag.
  cancelled_.store(true, std::memory_order_release);
  std::shared_ptr<JobContext> context;
  {
    std::lock_guard lock(contextMutex_);
    context = context_;
  }
  if (context) context->Cancel();
}

void Tracker::Record(bool succeeded) {
  std::lock_guard lock(mutex_);
  ++progress_.Completed;
  ++(succeeded ? progress_.Succeeded : progress_.Failed);
  refreshTimes();
}

void Tracker::Skip() {
  std::lock_guard lock(mutex_);
  ++progress_.Completed;
  ++progress_.Skipped;
  refreshTimes();
}

void Tracker::Finish(bool cancelled) {
  std::lock_guard lock(mutex_);
  progress_.Active = false;
  progress_.Cancelled = cancelled;
  progress_.ElapsedMs = elapsedMs();
  // Checked before `cancelled`, so a job cancelled after its last node still reports done; an
  // unfinished job that was not cancelled keeps its previous message.
  if (progress_.Completed >= progress_.Total) {
    progress_.Message = std::string(kJobDone);
  } else if (cancelled) {
    progress_.Message = std::string(kJobCancelled);
  }
}

contracts::NodeJobProgress Tracker::Snapshot() const {
  std::lock_guard lock(mutex_);
  contracts::NodeJobProgress copy = progress_;
  // A finished record keeps the ElapsedMs fixed by Finish.
  if (copy.Active) copy.ElapsedMs = elapsedMs();
  return copy;
}

std::int64_t Tracker::elapsedMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock_() - start_).count();
}

void Tracker::refreshTimes() {
  progress_.ElapsedMs = elapsedMs();
  if (progress_.Completed <= 0) return;
  // Integer division: 7 completed in 1000 ms give AvgMs 142, and with Total 10, EtaMs is 142 * 3 =
  // 426. The max keeps EtaMs at 0 when Completed passes Total.
  progress_.AvgMs = progress_.ElapsedMs / progress_.Completed;
  progress_.EtaMs = progress_.AvgMs * std::max<std::int64_t>(0, progress_.Total - progress_.Completed);
}

std::shared_ptr<Tracker> NewTracker(std::string_view kind, std::int32_t total) {
  return std::make_shared<Tracker>(kind, total);
}

}  // namespace talvex::probe

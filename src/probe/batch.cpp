// The dispatch loop of a test job and its tasks.
#include "probe/batch.hpp"

#include <exception>
#include <optional>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "crash/asio_guard.hpp"
#include "crash/sites.hpp"
#include "probe/errors.hpp"

namespace talvex::probe {
namespace {

// What the dispatch loop shares with its tasks. Held by shared_ptr in every task, so that the
// tasks' frames never refer to the loop's frame, whichever is destroyed first.
struct BatchState {
  BatchState(const asio::any_io_executor& executor, std::vector<contracts::NodeRecord> nodes)
      : results(std::move(nodes)), slotFreed(executor) {}

  std::vector<contracts::NodeRecord> results;  // one slot per node; a task writes only its own
  std::size_t running = 0;
  asio::steady_timer slotFreed;  // cancelled whenever a task ends, to wake the loop
};

// A task's hold on one of the 32 slots, taken by the loop when it starts the task (co_spawn only
// starts the task later) and given back however the task ends, even when it never ran.
class SlotLease {
 public:
  explicit SlotLease(std::shared_ptr<BatchState> state) : state_(std::move(state)) { ++state_->running; }
  ~SlotLease() {
    if (!state_) return;
    --state_->running;
    state_->slotFreed.cancel();
  }
  SlotLease(SlotLease&& other) noexcept = default;
  SlotLease& operator=(SlotLease&&) = delete;
  SlotLease(const SlotLease&) = delete;
  SlotLease& operator=(const SlotLease&) = delete;

  BatchState& state() const noexcept { return *state_; }

 private:
  std::shared_ptr<BatchState> state_;  // null once moved from
};

bool jobCancelled(const Tracker& tracker, const JobContext& job) { return tracker.Cancelled() || job.Cancelled(); }

// Waits until a task ends (or returns at once when one ended since the loop last looked).
asio::awaitable<void> waitForSlot(BatchState& state) {
  state.slotFreed.expires_at(asio::steady_timer::time_point::max());
  co_await state.slotFreed.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}

// `prober` is borrowed: the job's caller keeps it alive until the loop, which waits for every task,
// has returned.
asio::awaitable<void> testTask(SlotLease lease, std::size_t index, const Prober& prober,
                               std::shared_ptr<JobContext> job, std::shared_ptr<Tracker> tracker) {
  std::vector<contracts::NodeRecord>& results = lease.state().results;
  std::optional<NodeTest> tested = co_await prober.TestNode(*job, results[index]);
  if (!tested) co_return;  // cut short by the cancel: the node keeps its previous result
  results[index] = std::move(tested->Node);
  tracker->Record(tested->Outcome.EgressOK);
}

}  // namespace

asio::awaitable<std::vector<contracts::NodeRecord>> RunTestBatch(std::shared_ptr<JobContext> parent,
                                                                 std::vector<contracts::NodeRecord> nodes,
                                                                 std::shared_ptr<Tracker> tracker,
                                                                 const Prober& prober) {
  if (!tracker) tracker = NewTracker(kJobKindTest, static_cast<std::int32_t>(nodes.size()));
  std::shared_ptr<JobContext> job = tracker->Context(parent);
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  auto state = std::make_shared<BatchState>(executor, std::move(nodes));

  for (std::size_t i = 0; i < state->results.size(); ++i) {
    if (jobCancelled(*tracker, *job)) continue;
    if (!state->results[i].Enabled) {
      tracker->Skip();
      continue;
    }
    while (state->running >= kMaxConcurrentTests) co_await waitForSlot(*state);
    if (jobCancelled(*tracker, *job)) continue;
    crash::SpawnGuarded(executor, testTask(SlotLease(state), i, prober, job, tracker), crash::kSiteProbeTestBatch);
  }
  while (state->running > 0) co_await waitForSlot(*state);
  tracker->Finish(jobCancelled(*tracker, *job));
  co_return std::move(state->results);
}

std::vector<contracts::NodeRecord> TestNodesBatch(std::shared_ptr<JobContext> parent,
                                                  std::vector<contracts::NodeRecord> nodes,
                                                  std::shared_ptr<Tracker> tracker, const Prober& prober) {
  asio::io_context io(1);
  std::optional<std::vector<contracts::NodeRecord>> results;
  std::exception_ptr failure;
  asio::co_spawn(io, RunTestBatch(std::move(parent), std::move(nodes), std::move(tracker), prober),
                 [&](std::exception_ptr error, std::vector<contracts::NodeRecord> value) {
                   failure = error;
                   results = std::move(value);
                 });
  io.run();
  if (failure) std::rethrow_exception(failure);
  return std::move(*results);
}

}  // namespace talvex::probe

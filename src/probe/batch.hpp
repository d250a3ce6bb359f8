// TestNodesBatch: a test job over a node list, at most 32 tests at a time, with progress and cancel
// through its Tracker.
//
// Include only from network code: it brings in Asio's coroutine types.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <asio/awaitable.hpp>

#include "contracts/models.hpp"
#include "probe/job_context.hpp"
#include "probe/prober.hpp"
#include "probe/tracker.hpp"

namespace talvex::probe {

inline constexpr std::size_t kMaxConcurrentTests = 32;

// Returns the list in the same order and length, with the tested nodes updated. Nodes are started in
// list order: disabled ones come back unchanged and count as skipped; once the job is cancelled (by
// `tracker` or by `parent`) the nodes not yet started come back unchanged and count for nothing, and
// so do the tests it cuts short. Each test is a task under the crash reporter's site
// "probe.testBatch"; one that fails that way leaves its node unchanged and counts for nothing.
// Ends with the tracker's Finish. `tracker` may be null: a tracker of kind "test" for the list is
// made. `prober` must outlive the call.
//
// The coroutine form runs on the awaiting coroutine's executor, which must not run handlers
// concurrently (an io_context run by one thread, or a strand).
asio::awaitable<std::vector<contracts::NodeRecord>> RunTestBatch(std::shared_ptr<JobContext> parent,
                                                                 std::vector<contracts::NodeRecord> nodes,
                                                                 std::shared_ptr<Tracker> tracker,
                                                                 const Prober& prober);

// The same on a private io_context run by the calling thread, which blocks until the job ends;
// Tracker::Cancel from any other thread ends it early.
std::vector<contracts::NodeRecord> TestNodesBatch(std::shared_ptr<JobContext> parent,
                                                  std::vector<contracts::NodeRecord> nodes,
                                                  std::shared_ptr<Tracker> tracker, const Prober& prober);

}  // namespace talvex::probe

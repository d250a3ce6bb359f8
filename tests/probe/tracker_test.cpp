// Progress counters, times and messages of a test job, and its cancel switch.
#include "probe/tracker.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace talvex::probe {
namespace {

using namespace std::chrono_literals;

// A steady clock that only moves when the test says so.
struct ManualClock {
  // Starts at five hours so times are clearly offset from zero. It moves only by the test's
  // additions.
  std::chrono::steady_clock::time_point now{std::chrono::hours(5)};
  // The returned clock captures this object, which must outlive the tracker.
  Tracker::Clock Get() {
    return [this] { return now; };
  }
};

TEST(Tracker, StartsActiveWithKindAndTotal) {
  ManualClock clock;
  Tracker tracker("test", 5, clock.Get());
  const contracts::NodeJobProgress p = tracker.Snapshot();
  EXPECT_TRUE(p.Active);
  EXPECT_EQ(p.Kind, "test");
  EXPECT_EQ(p.Total, 5);
  EXPECT_EQ(p.Completed, 0);
  EXPECT_EQ(p.Message, "");
}

// Record and Skip each count as completed, and each refreshes the elapsed time from the clock at
// that moment.
TEST(Tracker, RecordAndSkipCountAndRefreshAverageAndRemaining) {
  ManualClock clock;
  Tracker tracker("test", 10, clock.Get());
  clock.now += 300ms;
  tracker.Record(true);
  clock.now += 400ms;
  tracker.Record(false);
  clock.now += 200ms;
  tracker.Skip();

  const contracts::NodeJobProgress p = tracker.Snapshot();
  EXPECT_EQ(p.Completed, 3);
  EXPECT_EQ(p.Succeeded, 1);
  EXPECT_EQ(p.Failed, 1);
  EXPECT_EQ(p.Skipped, 1);
  // 300 + 400 + 200 ms have passed by the Skip.
  EXPECT_EQ(p.ElapsedMs, 900);
  EXPECT_EQ(p.AvgMs, 300);         // 900 / 3
  EXPECT_EQ(p.EtaMs, 300 * 7);     // average times the seven nodes left
  EXPECT_EQ(p.Stage, "");
  EXPECT_EQ(p.ProbeMs, 0);
}

// Once finished, the elapsed time is frozen at 250 ms, even though the clock moves on.
TEST(Tracker, SnapshotBringsElapsedUpToDateOnlyWhileActive) {
  ManualClock clock;
  Tracker tracker("test", 1, clock.Get());
  clock.now += 250ms;
  EXPECT_EQ(tracker.Snapshot().ElapsedMs, 250);
  tracker.Record(true);
  tracker.Finish(false);
  clock.now += 1s;
  EXPECT_EQ(tracker.Snapshot().ElapsedMs, 250);
}

// When Completed reaches Total, the finish message is the done text even though Finish was told
// the job was cancelled.
TEST(Tracker, FinishAfterEveryNodeSaysDone) {
  ManualClock clock;
  Tracker tracker("test", 2, clock.Get());
  tracker.Record(true);
  tracker.Skip();
  tracker.Finish(true);
  const contracts::NodeJobProgress p = tracker.Snapshot();
  EXPECT_FALSE(p.Active);
  EXPECT_TRUE(p.Cancelled);
  EXPECT_EQ(p.Message, "检测完成");
}

// Cancelled with one of three done: the message says the finished results are kept.
TEST(Tracker, FinishCancelledShortOfTotalKeepsResults) {
  ManualClock clock;
  Tracker tracker("test", 3, clock.Get());
  tracker.Record(true);
  tracker.Finish(true);
  EXPECT_EQ(tracker.Snapshot().Message, "已取消，已完成的结果已保留");
}

// Finishing short of Total without a cancel sets no message, but the tracker still stops being
// active.
TEST(Tracker, FinishShortOfTotalWithoutCancelLeavesTheMessage) {
  ManualClock clock;
  Tracker tracker("test", 3, clock.Get());
  tracker.Finish(false);
  EXPECT_EQ(tracker.Snapshot().Message, "");
  EXPECT_FALSE(tracker.Snapshot().Active);
}

// The tracker remembers the context it handed out, so a Cancel from another thread reaches it.
TEST(Tracker, CancelReachesTheRememberedContext) {
  Tracker tracker("test", 1);
  std::shared_ptr<JobContext> job = tracker.Context(nullptr);
  EXPECT_FALSE(job->Cancelled());
  std::thread other([&] { tracker.Cancel(); });
  other.join();
  EXPECT_TRUE(tracker.Cancelled());
  EXPECT_TRUE(job->Cancelled());
}

TEST(Tracker, ContextOfACancelledTrackerStartsCancelled) {
  Tracker tracker("test", 1);
  tracker.Cancel();
  EXPECT_TRUE(tracker.Context(nullptr)->Cancelled());
}

// A parent's cancel flows down to the job's context but does not mark the tracker itself
// cancelled.
TEST(Tracker, ContextFollowsItsParent) {
  Tracker tracker("test", 1);
  std::shared_ptr<JobContext> parent = JobContext::Background();
  std::shared_ptr<JobContext> job = tracker.Context(parent);
  parent->Cancel();
  EXPECT_TRUE(job->Cancelled());
  EXPECT_FALSE(tracker.Cancelled());
}

}  // namespace
}  // namespace talvex::probe

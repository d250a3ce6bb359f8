/*
 * Exercises CallQueue, which takes calls from any thread and runs them when a drain is called. A
 * post answers Wake when the caller must wake the draining loop, Queued when a wake-up is already
 * owed, and Dropped once the queue is closed. The tests treat drain's result as whether another
 * wake-up is still owed. A drain's stop predicate, or close(), closes the queue for good, and
 * after that neither posts nor timers get in. Each timer id is taken or cancelled at most once.
 */
#include "uikit/detail/call_queue.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace talvex::uikit::detail {
namespace {

bool neverStop() { return false; }

// Two posts owe one wake-up between them, and the drain that runs both leaves the queue owing a
// fresh one for the next post.
TEST(CallQueue, OwesOneWakeUpPerEmptyQueue) {
  CallQueue queue;
  EXPECT_EQ(queue.post([] {}), CallQueue::Posted::Wake);
  EXPECT_EQ(queue.post([] {}), CallQueue::Posted::Queued);
  EXPECT_FALSE(queue.drain(neverStop));
  EXPECT_EQ(queue.post([] {}), CallQueue::Posted::Wake);
}

// Trace: call 1 runs and posts call 3 behind call 2, and its nested drain runs 2 and then 3. The
// outer drain then finds nothing left, so 2 does not run twice.
TEST(CallQueue, RunsCallsPostedDuringADrainInTheSameOrder) {
  CallQueue queue;
  std::vector<int> ran;
  queue.post([&] {
    ran.push_back(1);
    // A nested loop drains the same queue: the call posted before this one's nested post runs first.
    queue.post([&] { ran.push_back(3); });
    queue.drain(neverStop);
  });
  queue.post([&] { ran.push_back(2); });
  queue.drain(neverStop);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

// The first post made while a call is running answers Wake and the second answers Queued, just as
// they would on an idle queue.
TEST(CallQueue, WakesAgainForCallsPostedWhileDraining) {
  CallQueue queue;
  int ran = 0;
  queue.post([&] {
    ++ran;
    // A call that goes on to run a nested loop (a dialog) needs its posts woken for that loop.
    EXPECT_EQ(queue.post([&] { ++ran; }), CallQueue::Posted::Wake);
    EXPECT_EQ(queue.post([&] { ++ran; }), CallQueue::Posted::Queued);
  });
  // The wake-up is on its way already: the drain owes none.
  EXPECT_FALSE(queue.drain(neverStop));
  // Calls posted during a drain wait for the next drain rather than extending the current one.
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(queue.drain(neverStop));
  EXPECT_EQ(ran, 3);
}

// The predicate is checked after each call: call one sets failed, so call two never runs and the
// queue is closed from then on.
TEST(CallQueue, AStopRunsNothingMoreThenOrLater) {
  CallQueue queue;
  bool failed = false;
  int ran = 0;
  queue.post([&] {
    ++ran;
    failed = true;
  });
  queue.post([&] { ++ran; });
  queue.drain([&] { return failed; });
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(queue.closed());
  EXPECT_EQ(queue.post([&] { ++ran; }), CallQueue::Posted::Dropped);
  EXPECT_EQ(queue.addTimer([&] { ++ran; }), std::nullopt);
  EXPECT_FALSE(queue.drain(neverStop));
  EXPECT_EQ(ran, 1);
}

// close() discards waiting work, so the timer's id, though once valid, yields nothing.
TEST(CallQueue, CloseDropsWaitingCallsAndTimers) {
  CallQueue queue;
  int ran = 0;
  queue.post([&] { ++ran; });
  const auto timer = queue.addTimer([&] { ++ran; });
  ASSERT_TRUE(timer.has_value());
  queue.close();
  EXPECT_FALSE(queue.drain(neverStop));
  EXPECT_EQ(queue.takeTimer(*timer), std::nullopt);
  EXPECT_EQ(ran, 0);
}

// Cancelling succeeds only once, and a cancelled id can no longer be taken.
TEST(CallQueue, ACancelledTimerIsNeverTaken) {
  CallQueue queue;
  const auto kept = queue.addTimer([] {});
  const auto cancelled = queue.addTimer([] {});
  ASSERT_TRUE(kept && cancelled);
  EXPECT_NE(*kept, *cancelled);
  EXPECT_TRUE(queue.cancelTimer(*cancelled));
  EXPECT_FALSE(queue.cancelTimer(*cancelled));
  EXPECT_EQ(queue.takeTimer(*cancelled), std::nullopt);
  EXPECT_TRUE(queue.takeTimer(*kept).has_value());
  EXPECT_EQ(queue.takeTimer(*kept), std::nullopt);  // a timer fires once
}

// Four threads post 2000 calls each. Only the order within each thread is checked, since calls
// from different threads may interleave in any way.
TEST(CallQueue, KeepsEachThreadsCallsInOrder) {
  constexpr int kThreads = 4;
  constexpr int kCalls = 2000;
  CallQueue queue;
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) queue.post([&seen, t, i] { seen[t].push_back(i); });
    });
  }
  for (std::thread& poster : posters) poster.join();
  // Draining repeats until no wake-up is owed, which leaves all 8000 calls run.
  while (queue.drain(neverStop)) {
  }
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kCalls));
    for (int i = 0; i < kCalls; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

}  // namespace
}  // namespace talvex::uikit::detail

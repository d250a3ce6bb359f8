// UiQueue on a real window thread: posts from four threads, timers and their cancellation, and
// posts once the window is gone.
#include "uikit/win/ui_queue.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "support/win/gui.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/window.hpp"

namespace talvex::uikit {
namespace {

using namespace std::chrono_literals;

// Four threads each post 500 calls, and each call records its (thread, index) pair. The test
// checks that every call runs on the window thread and that each thread's calls keep their order.
// How calls from different threads interleave is left unchecked.
TEST(UiQueue, KeepsEachPostingThreadsCallsInOrder) {
  constexpr int kThreads = 4;
  constexpr int kCalls = 500;
  Application application({"TALVEX Tests", "UikitQueueOrder"});
  Window window;
  const UiQueue queue = window.queue();
  const DWORD windowThread = GetCurrentThreadId();
  std::vector<std::pair<int, int>> ran;  // window thread only
  bool offThread = false;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        ASSERT_TRUE(queue.post([&, t, i] {
          // Once any call runs off the window thread, the flag stays true.
          offThread = offThread || GetCurrentThreadId() != windowThread;
          ran.emplace_back(t, i);
        }));
      }
    });
  }
  for (std::thread& poster : posters) poster.join();
  // The quit is posted only after all posters have joined, so every one of their 2000 calls is
  // already queued ahead of it.
  queue.post([] { PostQuitMessage(0); });
  EXPECT_EQ(application.run(), 0);

  EXPECT_FALSE(offThread);
  ASSERT_EQ(ran.size(), static_cast<std::size_t>(kThreads * kCalls));
  std::vector<int> next(kThreads, 0);
  // `next[t]` is the index expected next from thread t. Thread 2's entries, for example, must
  // appear as 0, 1, 2 and so on, whatever else lies between them.
  for (auto [t, i] : ran) {
    ASSERT_EQ(i, next[t]) << "thread " << t;
    ++next[t];
  }
}

TEST(UiQueue, ACancelledTimerNeverRuns) {
  Application application({"TALVEX Tests", "UikitQueueTimer"});
  Window window;
  const UiQueue queue = window.queue();
  bool cancelledRan = false;
  bool otherThreadsRan = false;
  bool keptRan = false;
  Timer cancelled = queue.after(20ms, [&] { cancelledRan = true; });
  Timer fromAnotherThread = queue.after(20ms, [&] { otherThreadsRan = true; });
  // The timer is cancelled from a thread other than the one that created it, before the loop
  // starts.
  std::thread([&] { fromAnotherThread.cancel(); }).join();
  // The kept 30 ms timer shows that timers fire at all. The quit at 150 ms leaves the cancelled 20
  // ms timers ample time to fire if cancelling had failed.
  queue.after(30ms, [&] { keptRan = true; });
  cancelled.cancel();
  queue.after(150ms, [] { PostQuitMessage(0); });
  application.run();
  EXPECT_FALSE(cancelledRan);
  EXPECT_FALSE(otherThreadsRan);
  EXPECT_TRUE(keptRan);
}

TEST(UiQueue, RunsNothingOnceTheWindowIsGone) {
  Application application({"TALVEX Tests", "UikitQueueClosed"});
  int ran = 0;
  // A default-made queue outlives the window, so later posts go to a window that no longer exists.
  UiQueue queue;
  {
    Window window;
    queue = window.queue();
    ASSERT_TRUE(queue.post([&] { ++ran; }));  // waiting when the window goes
    queue.after(1ms, [&] { ++ran; });
    // The window closes while one post and one timer are still waiting. The final count shows that
    // neither ever runs.
    window.close();
  }
  // A post to a closed window returns false, both here on the window thread and below from another
  // thread.
  EXPECT_FALSE(queue.post([&] { ++ran; }));
  std::thread([&] { EXPECT_FALSE(queue.post([&] { ++ran; })); }).join();
  test::gui::PumpFor(100ms);
  EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace talvex::uikit

// Job cancellation across threads, parents and children, and deadlines.
#include "probe/job_context.hpp"

#include <chrono>
#include <thread>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "support/run_coro.hpp"

namespace talvex::probe {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A cancel flows to descendants only; it does not reach the parent or a sibling.
TEST(JobContext, ChildFollowsParentCancelButNotTheOtherWay) {
  std::shared_ptr<JobContext> parent = JobContext::Background();
  std::shared_ptr<JobContext> child = JobContext::Derive(parent);
  std::shared_ptr<JobContext> grandchild = JobContext::Derive(child);
  std::shared_ptr<JobContext> sibling = JobContext::Derive(parent);

  child->Cancel();
  EXPECT_TRUE(grandchild->Cancelled());
  EXPECT_FALSE(parent->Cancelled());
  EXPECT_FALSE(sibling->Cancelled());

  parent->Cancel();
  EXPECT_TRUE(sibling->Cancelled());
}

TEST(JobContext, ChildOfCancelledParentStartsCancelled) {
  std::shared_ptr<JobContext> parent = JobContext::Background();
  parent->Cancel();
  // A child is cancelled as soon as it is derived, not only when the parent cancels later.
  EXPECT_TRUE(JobContext::Derive(parent)->Cancelled());
}

TEST(JobContext, DeadlineIsTheEarlierOfOwnAndParent) {
  // A fixed point one hour past the clock's epoch keeps the deadlines independent of the current
  // time.
  const Clock::time_point t0{std::chrono::hours(1)};
  std::shared_ptr<JobContext> parent = JobContext::Derive(nullptr, t0 + 10s);
  EXPECT_EQ(JobContext::Derive(parent)->deadline(), t0 + 10s);
  EXPECT_EQ(JobContext::Derive(parent, t0 + 5s)->deadline(), t0 + 5s);
  // A child cannot push its deadline past the parent's; 20 s is clamped to 10 s.
  EXPECT_EQ(JobContext::Derive(parent, t0 + 20s)->deadline(), t0 + 10s);
  EXPECT_FALSE(JobContext::Background()->deadline().has_value());
  // The deadline counts as passed at exactly the deadline instant, not only after it.
  EXPECT_TRUE(parent->DeadlinePassed(t0 + 10s));
  EXPECT_FALSE(parent->DeadlinePassed(t0 + 9s));
  EXPECT_FALSE(parent->Cancelled());  // a passed deadline is not a cancel
}

TEST(JobContext, WaitOnCancelledContextReturnsAtOnce) {
  std::shared_ptr<JobContext> job = JobContext::Background();
  job->Cancel();
  // This must finish within the 5 s limit, even though no cancel happens during the wait.
  test::RunCoro(job->WaitCancelled(), 5s);
}

TEST(JobContext, CancelFromAnotherThreadWakesTheWait) {
  std::shared_ptr<JobContext> job = JobContext::Background();
  std::thread canceller([job] {
    std::this_thread::sleep_for(50ms);
    job->Cancel();
  });
  const Clock::time_point start = Clock::now();
  test::RunCoro(job->WaitCancelled(), 10s);
  canceller.join();
  // 40 ms leaves some slack below the canceller's 50 ms sleep.
  EXPECT_GE(Clock::now() - start, 40ms);
}

TEST(JobContext, WaitLosingARaceEndsAndUnregisters) {
  using asio::experimental::awaitable_operators::operator||;
  std::shared_ptr<JobContext> job = JobContext::Background();
  auto quick = []() -> asio::awaitable<int> {
    asio::steady_timer timer(co_await asio::this_coro::executor, 10ms);
    co_await timer.async_wait(asio::use_awaitable);
    co_return 7;
  };
  // operator|| finishes with whichever awaitable completes first and cancels the other.
  // WaitCancelled yields nothing, so its slot is std::monostate; index 0 means the timer won.
  std::variant<int, std::monostate> raced = test::RunCoro([&] { return quick() || job->WaitCancelled(); }, 5s);
  EXPECT_EQ(raced.index(), 0u);
  job->Cancel();  // no wait is registered any more: nothing is posted to the finished io_context
}

}  // namespace
}  // namespace talvex::probe

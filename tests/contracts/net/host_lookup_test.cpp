/*
 * Tests three host-lookup coroutines: one that uses the system resolver, one that awaits a lookup
 * detached from its waiter, and one that runs a blocking lookup on its own thread with a give-up
 * time. The detached and threaded forms must let the waiting coroutine leave early, on
 * cancellation or at the give-up time. The lookup itself runs on, and its late answer goes
 * nowhere. HangingLookup holds a blocking lookup until the test releases it, and threadEnded then
 * confirms that its thread dropped everything it held, even after the io_context it started from
 * was destroyed.
 */
#include "contracts/net/host_lookup.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/error.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "contracts/net/tcp_stream.hpp"

#include "support/no_throw.hpp"
#include "support/run_coro.hpp"

namespace talvex::contracts {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

using test::kNoThrow;

// True when any endpoint in the answer has the given address; the port is not compared.
bool holds(const LookupAnswer& answer, const char* address) {
  return std::any_of(answer.endpoints.begin(), answer.endpoints.end(),
                     [&](const tcp::endpoint& e) { return e.address() == asio::ip::make_address(address); });
}

// localhost may resolve to IPv4, IPv6 or both, so either loopback address counts, and every
// endpoint must carry port 80.
TEST(LookUpWithSystem, ResolvesLocalhostFromTheHostsFile) {
  const LookupAnswer answer = test::RunCoro(LookUpWithSystem("localhost", "80"));
  ASSERT_FALSE(answer.error) << answer.error.message();
  EXPECT_TRUE(holds(answer, "127.0.0.1") || holds(answer, "::1"));
  for (const tcp::endpoint& endpoint : answer.endpoints) EXPECT_EQ(endpoint.port(), 80);
}

// A numeric host is returned as it is, and an empty service gives port 0.
TEST(LookUpWithSystem, PassesALiteralAddressThroughWithoutAService) {
  const LookupAnswer answer = test::RunCoro(LookUpWithSystem("127.0.0.2", ""));
  ASSERT_FALSE(answer.error) << answer.error.message();
  ASSERT_FALSE(answer.endpoints.empty());
  EXPECT_EQ(answer.endpoints.front().address(), asio::ip::make_address("127.0.0.2"));
  EXPECT_EQ(answer.endpoints.front().port(), 0);
}

TEST(LookUpDetached, ReturnsTheLookupsAnswer) {
  // This lookup turns host and service straight into one endpoint, so the answer shows what
  // LookUpDetached passes through.
  HostLookup literal = [](std::string host, std::string service) -> asio::awaitable<LookupAnswer> {
    co_return LookupAnswer{{}, {tcp::endpoint(asio::ip::make_address(host), std::stoi(service))}};
  };
  const LookupAnswer answer = test::RunCoro(LookUpDetached(literal, "127.0.0.3", "1080"));
  ASSERT_FALSE(answer.error);
  ASSERT_EQ(answer.endpoints.size(), 1u);
  EXPECT_EQ(answer.endpoints.front(), tcp::endpoint(asio::ip::make_address("127.0.0.3"), 1080));
}

// The lookup's error code comes back unchanged, with no endpoints.
TEST(LookUpDetached, PassesTheLookupsErrorOn) {
  HostLookup failing = [](std::string, std::string) -> asio::awaitable<LookupAnswer> {
    co_return LookupAnswer{asio::error::host_not_found, {}};
  };
  const LookupAnswer answer = test::RunCoro(LookUpDetached(failing, "unknown.invalid", ""));
  EXPECT_EQ(answer.error, asio::error::host_not_found);
  EXPECT_TRUE(answer.endpoints.empty());
}

// The waiter leaves at once; the lookup answers later, into a channel that only it still holds.
TEST(LookUpDetached, StopsWaitingWhenCancelledAndDropsTheLateAnswer) {
  asio::io_context io;
  // The flag is shared so the lookup can still set it after the waiter has left. It shows that the
  // lookup ran past the cancellation.
  auto finished = std::make_shared<bool>(false);
  HostLookup slow = [finished](std::string, std::string) -> asio::awaitable<LookupAnswer> {
    asio::steady_timer wait(co_await asio::this_coro::executor, 200ms);
    co_await wait.async_wait(kNoThrow);
    *finished = true;
    co_return LookupAnswer{{}, {tcp::endpoint(asio::ip::address_v4::loopback(), 1)}};
  };
  asio::cancellation_signal cancel;
  std::optional<LookupAnswer> answer;
  std::optional<std::chrono::steady_clock::time_point> answered_at;
  const auto start = std::chrono::steady_clock::now();
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        answer.emplace(co_await LookUpDetached(slow, "slow.invalid", ""));
        answered_at = std::chrono::steady_clock::now();
      },
      asio::bind_cancellation_slot(cancel.slot(), asio::detached));
  // Posted after co_spawn, so it runs once the coroutine is waiting. Terminal cancellation must
  // end the wait at once with an error.
  asio::post(io, [&] { cancel.emit(asio::cancellation_type::terminal); });
  // run_for gives the abandoned 200 ms lookup time to finish and set finished.
  io.run_for(2s);
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->error);
  EXPECT_TRUE(answer->endpoints.empty());
  // The waiter must have been answered before the lookup's 200 ms timer fired.
  EXPECT_LT(*answered_at - start, 200ms);
  EXPECT_TRUE(*finished) << "the lookup ran on to its end";
}

// A blocking lookup that hangs until the test lets it go, then answers with one endpoint; `done`
// outlives it and expires only when the lookup's thread has dropped everything it held.
struct HangingLookup {
  // Shared, so every copy of the function waits on the same release.
  std::shared_future<void> released;
  // Every copy of the lambda holds a reference, so the owner count tells whether the thread still
  // holds its captures.
  std::shared_ptr<std::atomic<int>> done = std::make_shared<std::atomic<int>>(0);

  // The lambda captures copies of both members, keeping them alive for as long as whatever runs
  // the lookup holds it.
  BlockingHostLookup function() const {
    return [released = released, done = done](const std::string&, const std::string&) {
      released.wait();
      ++*done;
      return LookupAnswer{{}, {tcp::endpoint(asio::ip::address_v4::loopback(), 1)}};
    };
  }
};

// Waits up to 5 s until nothing but this test holds `done`: the thread has ended its work.
bool threadEnded(std::shared_ptr<std::atomic<int>>& done) {
  // The test drops its own reference, so the weak pointer expires only when the lookup's captures
  // are destroyed. It polls every 10 ms, up to 500 times.
  std::weak_ptr<std::atomic<int>> watch = done;
  done.reset();
  for (int i = 0; i < 500 && !watch.expired(); ++i) std::this_thread::sleep_for(10ms);
  return watch.expired();
}

TEST(LookUpOnThread, ReturnsTheThreadsAnswer) {
  // This blocking lookup turns host and service straight into one endpoint on whatever thread runs
  // it.
  BlockingHostLookup literal = [](const std::string& host, const std::string& service) {
    return LookupAnswer{{}, {tcp::endpoint(asio::ip::make_address(host), std::stoi(service))}};
  };
  const LookupAnswer answer = test::RunCoro(
      LookUpOnThread(literal, "127.0.0.4", "1080", std::chrono::steady_clock::now() + 5s));
  ASSERT_FALSE(answer.error) << answer.error.message();
  ASSERT_EQ(answer.endpoints.size(), 1u);
  EXPECT_EQ(answer.endpoints.front(), tcp::endpoint(asio::ip::make_address("127.0.0.4"), 1080));
}

// LookUpWithSystemNow is passed as the blocking function, so the system resolver runs on the
// separate thread.
TEST(LookUpOnThread, PassesTheSystemsAnswerForLocalhost) {
  const LookupAnswer answer = test::RunCoro(
      LookUpOnThread(LookUpWithSystemNow, "localhost", "80", std::chrono::steady_clock::now() + 5s));
  ASSERT_FALSE(answer.error) << answer.error.message();
  EXPECT_TRUE(holds(answer, "127.0.0.1") || holds(answer, "::1"));
}

// The context runs out of work at the give-up time and is destroyed while the lookup still hangs;
// the thread's late answer then touches nothing of it.
TEST(LookUpOnThread, GivesUpWithoutHoldingTheContextAndTheLateAnswerTouchesNothingOfIt) {
  std::promise<void> release;
  HangingLookup hanging{release.get_future().share()};
  std::optional<LookupAnswer> answer;
  const auto start = std::chrono::steady_clock::now();
  {
    // The context lives only in this block, so it is destroyed before the lookup is released.
    asio::io_context io;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          // The give-up time is 100 ms after start, while the lookup hangs until it is released.
          answer.emplace(co_await LookUpOnThread(hanging.function(), "hang.test", "80", start + 100ms));
        },
        asio::detached);
    // run returns only when no work is left, which must happen at the give-up time even though the
    // thread is still blocked.
    io.run();
  }
  // A loose bound that still shows run did not wait for the hanging thread.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->error, asio::error::timed_out);
  EXPECT_TRUE(answer->endpoints.empty());
  // Releasing only now makes the thread answer after the context is gone. threadEnded then checks
  // that it dropped its captures.
  release.set_value();
  EXPECT_TRUE(threadEnded(hanging.done));
}

// The dial's deadline ends it with the time-out while the lookup hangs; the context then runs out
// of work at the lookup's give-up time, not when the lookup returns.
TEST(LookUpOnThread, LetsATimedOutDialReturnWhileTheLookupHangs) {
  std::promise<void> release;
  HangingLookup hanging{release.get_future().share()};
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + 100ms;
  // The lookup's give-up time is 100 ms after the dial's deadline, so the dial's own time-out must
  // end it first.
  HostLookup lookup = [&hanging, deadline](std::string host, std::string service) {
    return LookUpOnThread(hanging.function(), std::move(host), std::move(service), deadline + 100ms);
  };
  std::optional<Result<std::unique_ptr<TcpStream>>> dialled;
  {
    asio::io_context io;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          // The dial's failure must carry the stream time-out code somewhere in its error chain.
          dialled.emplace(co_await DialTcp(io.get_executor(), "hang.test", 80, deadline, lookup));
        },
        asio::detached);
    io.run();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  ASSERT_TRUE(dialled.has_value());
  ASSERT_FALSE(dialled->ok());
  EXPECT_TRUE(dialled->error().has(kStreamTimedOut)) << dialled->error().message();
  release.set_value();
  EXPECT_TRUE(threadEnded(hanging.done));
}

// Woken by the answer, not by the give-up time.
TEST(LookUpOnThread, AnswersAsSoonAsTheThreadDoes) {
  std::promise<void> release;
  HangingLookup hanging{release.get_future().share()};
  // The lookup is released after 50 ms, long before the 10 s give-up time.
  std::thread releaser([&release] {
    std::this_thread::sleep_for(50ms);
    release.set_value();
  });
  const auto start = std::chrono::steady_clock::now();
  const LookupAnswer answer =
      test::RunCoro(LookUpOnThread(hanging.function(), "hang.test", "80", start + 10s));
  // Joined first, so the release has been set before the checks that follow.
  releaser.join();
  // Under 5 s shows that the answer woke the waiter, since otherwise only the 10 s give-up time
  // could end the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ASSERT_FALSE(answer.error) << answer.error.message();
  EXPECT_EQ(answer.endpoints.size(), 1u);
  EXPECT_TRUE(threadEnded(hanging.done));
}

}  // namespace
}  // namespace talvex::contracts

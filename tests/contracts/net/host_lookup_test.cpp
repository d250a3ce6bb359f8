#include "contracts/net/host_lookup.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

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

#include "support/no_throw.hpp"
#include "support/run_coro.hpp"

namespace talvex::contracts {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

using test::kNoThrow;

bool holds(const LookupAnswer& answer, const char* address) {
  return std::any_of(answer.endpoints.begin(), answer.endpoints.end(),
                     [&](const tcp::endpoint& e) { return e.address() == asio::ip::make_address(address); });
}

TEST(LookUpWithSystem, ResolvesLocalhostFromTheHostsFile) {
  const LookupAnswer answer = test::RunCoro(LookUpWithSystem("localhost", "80"));
  ASSERT_FALSE(answer.error) << answer.error.message();
  EXPECT_TRUE(holds(answer, "127.0.0.1") || holds(answer, "::1"));
  for (const tcp::endpoint& endpoint : answer.endpoints) EXPECT_EQ(endpoint.port(), 80);
}

TEST(LookUpWithSystem, PassesALiteralAddressThroughWithoutAService) {
  const LookupAnswer answer = test::RunCoro(LookUpWithSystem("127.0.0.2", ""));
  ASSERT_FALSE(answer.error) << answer.error.message();
  ASSERT_FALSE(answer.endpoints.empty());
  EXPECT_EQ(answer.endpoints.front().address(), asio::ip::make_address("127.0.0.2"));
  EXPECT_EQ(answer.endpoints.front().port(), 0);
}

TEST(LookUpDetached, ReturnsTheLookupsAnswer) {
  HostLookup literal = [](std::string host, std::string service) -> asio::awaitable<LookupAnswer> {
    co_return LookupAnswer{{}, {tcp::endpoint(asio::ip::make_address(host), std::stoi(service))}};
  };
  const LookupAnswer answer = test::RunCoro(LookUpDetached(literal, "127.0.0.3", "1080"));
  ASSERT_FALSE(answer.error);
  ASSERT_EQ(answer.endpoints.size(), 1u);
  EXPECT_EQ(answer.endpoints.front(), tcp::endpoint(asio::ip::make_address("127.0.0.3"), 1080));
}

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
  asio::post(io, [&] { cancel.emit(asio::cancellation_type::terminal); });
  io.run_for(2s);
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->error);
  EXPECT_TRUE(answer->endpoints.empty());
  EXPECT_LT(*answered_at - start, 200ms);
  EXPECT_TRUE(*finished) << "the lookup ran on to its end";
}

}  // namespace
}  // namespace talvex::contracts

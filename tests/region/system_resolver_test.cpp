/*
 * Exercises ResolveWithSystem against the machine's own resolver with no network needed: a
 * hosts-file name, a literal address, an empty name and a cancelled wait. Each case inspects the
 * Result<Addresses> the coroutine yields, so failures are checked as a not-ok result. The
 * cancellation case drives its own io_context so it can inject the signal on the same loop.
 */
#include "region/system_resolver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "support/run_coro.hpp"

namespace talvex::region {
namespace {

bool contains(const Addresses& addresses, const char* text) {
  return std::find(addresses.begin(), addresses.end(), asio::ip::make_address(text)) != addresses.end();
}

TEST(RegionResolveWithSystem, ResolvesLocalhostFromTheHostsFile) {
  const contracts::Result<Addresses> addresses = talvex::test::RunCoro(ResolveWithSystem("localhost"));
  ASSERT_TRUE(addresses.ok()) << addresses.error().message();
  // Either loopback form is accepted, because the hosts file may list localhost as IPv4, IPv6 or
  // both, in any order.
  EXPECT_TRUE(contains(*addresses, "127.0.0.1") || contains(*addresses, "::1"));
}

TEST(RegionResolveWithSystem, PassesALiteralAddressThrough) {
  const contracts::Result<Addresses> addresses = talvex::test::RunCoro(ResolveWithSystem("127.0.0.2"));
  ASSERT_TRUE(addresses.ok()) << addresses.error().message();
  ASSERT_FALSE(addresses->empty());
  EXPECT_EQ(addresses->front(), asio::ip::make_address("127.0.0.2"));
}

TEST(RegionResolveWithSystem, FailsForAnEmptyName) {
  // Rejected by the resolver itself, before any query could be sent.
  const contracts::Result<Addresses> addresses = talvex::test::RunCoro(ResolveWithSystem(""));
  EXPECT_FALSE(addresses.ok());
}

TEST(RegionResolveWithSystem, StopsWaitingWhenCancelled) {
  // Runs the io_context directly instead of through RunCoro, so the cancellation can be posted
  // onto the same loop after the coroutine has been spawned and started waiting.
  asio::io_context io;
  asio::cancellation_signal cancel;
  std::optional<contracts::Result<Addresses>> result;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { result.emplace(co_await ResolveWithSystem("localhost")); },
      asio::bind_cancellation_slot(cancel.slot(), asio::detached));
  // The cancellation arrives while the coroutine waits for the answer, before any reply is handled.
  asio::post(io, [&] { cancel.emit(asio::cancellation_type::terminal); });
  // run_for bounds the test, so a resolve that never finishes cannot hang it; has_value then shows
  // whether the coroutine completed at all.
  io.run_for(std::chrono::seconds(10));
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->ok());
}

}  // namespace
}  // namespace talvex::region

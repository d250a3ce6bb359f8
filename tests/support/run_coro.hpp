// RunCoro: runs one coroutine to its end on a private io_context and returns its value, so a test
// body stays synchronous:
//
//   contracts::Status status = test::RunCoro(dataplane::readSOCKS5Reply(stream));
//   auto echoed = test::RunCoro([&]() -> asio::awaitable<std::string> { ... });
//
// An exception escaping the coroutine is rethrown here. The io_context is stopped as soon as the
// coroutine ends, so work it spawned and left behind (a detached echo server, say) is destroyed
// with the context rather than keeping the test waiting. A coroutine still running after `limit`
// (it waits for something that never comes) is abandoned and RunCoro throws std::runtime_error.
//
// References the coroutine holds (streams, buffers, a lambda's captures) only need to outlive the
// RunCoro call, which is the full expression the test writes it in.
#pragma once

#include <chrono>
#include <concepts>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

namespace talvex::test {

namespace detail {

// co_spawn hands a default-constructed T to its handler when the coroutine throws, which value
// types without a default (contracts::Result) do not have; so the value travels through `out`.
template <class T>
using Slot = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class T>
asio::awaitable<void> storeResult(asio::awaitable<T> coro, std::optional<Slot<T>>& out) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(coro);
    out.emplace();
  } else {
    out.emplace(co_await std::move(coro));
  }
}

template <class T>
struct AwaitableValue;
template <class T, class Executor>
struct AwaitableValue<asio::awaitable<T, Executor>> {
  using type = T;
};

}  // namespace detail

inline constexpr std::chrono::seconds kRunCoroLimit{30};

template <class T>
T RunCoro(asio::awaitable<T> coro, std::chrono::steady_clock::duration limit = kRunCoroLimit) {
  asio::io_context io;
  std::optional<detail::Slot<T>> out;
  std::exception_ptr failure;
  bool finished = false;
  asio::co_spawn(io, detail::storeResult<T>(std::move(coro), out), [&](std::exception_ptr e) {
    failure = e;
    finished = true;
    io.stop();
  });
  io.run_for(limit);
  if (!finished) {
    throw std::runtime_error("RunCoro: the coroutine did not finish in time");
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
  if constexpr (!std::is_void_v<T>) {
    return std::move(*out);
  }
}

// Runs `make()`'s coroutine; `make` (a lambda and its captures) lives until the coroutine has ended.
template <class F>
  requires std::invocable<F&>
auto RunCoro(F&& make, std::chrono::steady_clock::duration limit = kRunCoroLimit) ->
    typename detail::AwaitableValue<std::invoke_result_t<F&>>::type {
  return RunCoro(make(), limit);
}

}  // namespace talvex::test

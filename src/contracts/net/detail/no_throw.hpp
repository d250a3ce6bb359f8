// The completion token the network layer awaits Asio with: failures come back as values.
#pragma once

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

namespace talvex::contracts::detail {

inline constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);

}  // namespace talvex::contracts::detail

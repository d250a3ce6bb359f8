// The completion token the test servers and network tests await Asio with: failures come back as
// values, as they do in the network layer itself. Header-only.
#pragma once

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

namespace talvex::test {

inline constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);

}  // namespace talvex::test

// listenerClosed: how the gateway's TCP accept loop and DNS read loop tell the stop's close of their
// listener from a call that failed.
#pragma once

#include <asio/error.hpp>
#include <asio/error_code.hpp>

namespace talvex::vmgw {

// The listener was closed (the gateway's stop), as opposed to an accept or a read that failed.
inline bool listenerClosed(const asio::error_code& ec) {
  return ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor;
}

}  // namespace talvex::vmgw

// EnableKeepAlive: TCP keep-alive with a chosen period on one connection. Asio's keep_alive option
// only switches the probes on and leaves their timing to the system; the timing is a socket option
// of its own on each platform, so each platform has its file (posix/keep_alive_posix.cpp,
// win/keep_alive_win.cpp) and CMake builds exactly one.
//
// Include this header only from network code: it brings in Asio's socket types.
#pragma once

#include <chrono>

#include <asio/ip/tcp.hpp>

#include "contracts/result.hpp"

namespace talvex::contracts {

// Switches keep-alive on for the open `socket`: the first probe goes out after `period` without
// traffic, and further probes follow `period` apart until the peer answers or the system gives up
// on the connection. A failure names the call that refused ("setsockopt TCP_KEEPIDLE: ...") and
// leaves the socket with what the calls before it set; the connection itself is unharmed.
Status EnableKeepAlive(asio::ip::tcp::socket& socket, std::chrono::seconds period);

}  // namespace talvex::contracts

// Name lookups that a caller can stop waiting for: HostLookup, the seam through which DialTcp and
// the region lookup turn names into addresses, the system's own lookup behind it, LookUpDetached,
// which runs any lookup apart from its caller, and LookUpOnThread, which runs a blocking lookup
// apart from the caller's executor as well.
//
// Include this header only from network code: it brings in Asio's coroutine and address types.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/error_code.hpp>
#include <asio/ip/tcp.hpp>

namespace talvex::contracts {

// What a lookup found: the endpoints in the order the resolver gave them, or the error that
// stopped it (the endpoints are then empty).
struct LookupAnswer {
  asio::error_code error;
  std::vector<asio::ip::tcp::endpoint> endpoints;
};

// Looks up `host` (a name or an IP literal) for `service` (a port number in decimal, or empty for
// addresses alone). A lookup may take as long as it likes and need not honour cancellation; the
// callers run it through LookUpDetached, which does not wait for it beyond their own limits.
using HostLookup = std::function<asio::awaitable<LookupAnswer>(std::string host, std::string service)>;

// The system resolver (getaddrinfo on Asio's resolver thread), for both address families and with
// no flags: the "address configured" filter would drop every address of a machine that has only
// loopback interfaces. The call cannot be interrupted once it has started.
asio::awaitable<LookupAnswer> LookUpWithSystem(std::string host, std::string service);

// Starts `lookup` as a coroutine of its own on the awaiting coroutine's executor and waits for its
// answer. Cancelling the awaiting coroutine (a terminal cancellation, as a raced deadline sends)
// ends only the wait, with an error: the lookup goes on in the background, owning copies of its
// arguments and of `lookup`, and its late answer is dropped. The executor must therefore outlive
// it (an io_context destroys such a coroutine with itself, and joins the system's calls).
asio::awaitable<LookupAnswer> LookUpDetached(HostLookup lookup, std::string host, std::string service);

// A lookup that blocks the thread it runs on, as getaddrinfo does.
using BlockingHostLookup = std::function<LookupAnswer(const std::string& host, const std::string& service)>;

// The system resolver as LookUpWithSystem asks it, on the calling thread.
LookupAnswer LookUpWithSystemNow(const std::string& host, const std::string& service);

// Runs `lookup` on a thread of its own and waits for its answer until `give_up`, then ends with
// asio::error::timed_out (a cancelled wait: asio::error::operation_aborted). The thread owns copies of its arguments and of `lookup`, and reaches the
// awaiting coroutine's executor only while that coroutine still waits, so a lookup given up on
// holds no work there: its io_context can run out, or be destroyed, while the system call goes on.
// The thread ends when `lookup` returns.
asio::awaitable<LookupAnswer> LookUpOnThread(BlockingHostLookup lookup, std::string host, std::string service,
                                             std::chrono::steady_clock::time_point give_up);

}  // namespace talvex::contracts

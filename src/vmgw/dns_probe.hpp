// dnsProbe: the readiness probe's DNS exchange, one A query over UDP to a DNS listener and the
// address of its answer's first A record.
#pragma once

#include <chrono>
#include <string>

#include <asio/awaitable.hpp>

#include "contracts/result.hpp"
#include "vmgw/ipv4_packet.hpp"
#include "vmgw/probe_result.hpp"

namespace talvex::vmgw {

// Asks `address`:`port` for the A record of `name` with the ID probeQueryID gives, and reads one
// datagram of at most 1,024 bytes, all within `limit`. Fails with the socket's, the send's or the
// read's error (a read past the limit: "…: i/o timeout"), or as probeAnswerAddress says. The
// socket is closed on every way out; a cancellation of the caller's ends the wait.
asio::awaitable<contracts::Result<IPv4>> dnsProbe(IPv4 address, int port, std::string name,
                                                  std::chrono::milliseconds limit = kProbeDNSTimeout);

}  // namespace talvex::vmgw

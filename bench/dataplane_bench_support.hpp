// Pieces of the relay benchmark: the far ends it runs as child processes, the client's relayed
// connect through the driver's handler table, and the figures it reads off its own process.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "nfapi/driver_records.hpp"
#include "support/peer_process.hpp"

namespace talvex::bench {

// Every benchmark connect is announced to a documentation address that no node is ever asked
// for: loopback targets are kept direct by the relay, so the runtime runs with remote DNS and the
// first flight's Host header names the real far end on 127.0.0.1, which the node then dials.
inline constexpr std::array<std::uint8_t, 4> kAnnouncedIp = {198, 51, 100, 7};
inline constexpr std::uint16_t kAnnouncedPort = 80;

// An HTTP request head whose Host is 127.0.0.1:farPort.
std::string FirstFlight(std::uint16_t farPort);

// What the "reply" server answers to one request head before it closes.
inline constexpr std::string_view kReply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";

// The argument that makes this binary a server ("--serve <kind> <port>"); see ServeMain.
inline constexpr std::string_view kServeFlag = "--serve";

// Runs a far end on 127.0.0.1:port until killed, in a child process of its own so its sockets
// count against neither the relay's memory nor its descriptors:
//   "echo"  sends back everything it receives;
//   "reply" reads one request head, answers kReply and closes.
// Returns 2 for an unknown kind.
int ServeMain(std::string_view kind, std::uint16_t port);

// Starts this binary again as the server `kind` (the child ends with this process).
test::PeerProcess StartServer(std::string_view kind);

// Connects the way a proxied process does: a socket bound to a fresh local port, the connect of
// `pid` from that port to kAnnouncedIp announced through the handler table, then the connect to
// wherever the handler rewrote it. Nothing when the handler did not redirect or the connect failed.
asio::awaitable<std::optional<asio::ip::tcp::socket>> ConnectRelayed(const nfapi::HandlerTable& table,
                                                                    std::uint32_t pid);

// This process's resident set (VmRSS) and peak (VmHWM) in bytes, and its open descriptors.
std::int64_t ResidentBytes();
std::int64_t PeakResidentBytes();
int OpenDescriptors();
// The CPU time (user and system) used so far, in seconds: by process `pid` with all its threads, or
// by thread `tid` of this process.
double ProcessCpuSeconds(int pid);
double ThreadCpuSeconds(int tid);
// The IDs of this process's threads.
std::vector<int> ThreadIds();
// Raises the soft descriptor limit to the hard one; returns the new soft limit.
std::uint64_t RaiseDescriptorLimit();

}  // namespace talvex::bench

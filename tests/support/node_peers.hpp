// The real node programs of the interop tests and benchmarks, where Debian installs them, and the
// one command line each is started with: listening on 127.0.0.1 at the free port PeerProcess picks.
// POSIX only. scripts/with-test-nodes.sh starts the same programs the same way for the Windows
// binaries, which cannot start them themselves.
//
//   TALVEX_REQUIRE_PEER(kMicrosocks);
//   PeerProcess socks = StartMicrosocks(MicrosocksLogin("alice", "s3cret"));
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/peer_process.hpp"

namespace talvex::test {

inline constexpr char kMicrosocks[] = "/usr/bin/microsocks";  // Debian's microsocks
inline constexpr char kSsServer[] = "/usr/bin/ss-server";     // shadowsocks-libev
inline constexpr char kSsTunnel[] = "/usr/bin/ss-tunnel";     // shadowsocks-libev
inline constexpr char kSsLocal[] = "/usr/bin/ss-local";       // shadowsocks-libev

// The microsocks options that make it demand `user` and `password`.
std::vector<std::string> MicrosocksLogin(const std::string& user, const std::string& password);

// microsocks on a loopback port, with `options` (say, MicrosocksLogin's) after the address ones.
PeerProcess StartMicrosocks(const std::vector<std::string>& options = {});

// ss-server on a loopback port for `method` and `password`; it drops a connection idle for
// `idle_seconds`.
PeerProcess StartSsServer(const std::string& method, const std::string& password, int idle_seconds = 30);

// ss-tunnel on a loopback port in front of the ss-server at `server_port`, forwarding every
// connection to 127.0.0.1:`target_port` through it.
PeerProcess StartSsTunnel(std::uint16_t server_port, std::uint16_t target_port, const std::string& method,
                          const std::string& password, int idle_seconds);

// ss-local on a loopback port: a SOCKS5 server that carries every connection through the ss-server
// at `server_port`.
PeerProcess StartSsLocal(std::uint16_t server_port, const std::string& method, const std::string& password,
                         int idle_seconds);

}  // namespace talvex::test

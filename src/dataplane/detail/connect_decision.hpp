// The relay's verdict on one connect the packet-filter driver reports, and the socket-address
// reading and writing that goes with it. Pure functions: the driver's threads call them.
#pragma once

#include <cstdint>
#include <vector>

#include "nfapi/driver_records.hpp"

namespace talvex::dataplane {

enum class ConnectAction {
  kAllow,     // filtering flag 0, the connect goes where it was meant to
  kBlock,     // filtering flag 1, the connect is refused
  kRedirect,  // the connect goes to the relay's listener; the flag is left as it is
};

// A socket address's destination: 4 address bytes for IPv4, 16 for IPv6, none for another family.
struct SocketTarget {
  std::vector<std::uint8_t> ip;
  int port = 0;
};

// The family stored in a socket address (little-endian), its port (big-endian) and its destination.
std::uint16_t socketFamily(const nfapi::SocketAddress& address) noexcept;
std::uint16_t socketPort(const nfapi::SocketAddress& address) noexcept;
SocketTarget decodeSockaddr(const nfapi::SocketAddress& address);

struct ConnectVerdict {
  ConnectAction action = ConnectAction::kAllow;
  SocketTarget target;  // the remote destination, decoded for kRedirect only
};

// First matching row wins: a process with a node keeps IPv6 connects direct, refuses remote
// families other than IPv4/IPv6, keeps bypass targets (DNS, local and special addresses) direct
// and sends the rest to the relay; a process without a node but blocked is refused; any other is
// left alone.
ConnectVerdict decideConnect(const nfapi::ConnectionRecord& record, bool inPolicy, bool blocked);

// Clears the 28 bytes and writes family 2, `port` big-endian and 127.0.0.1.
void writeLoopbackSockaddr(nfapi::SocketAddress& address, std::uint16_t port) noexcept;

}  // namespace talvex::dataplane

// The DNS listener's socket option that differs by platform.
#pragma once

#include <asio/ip/udp.hpp>

namespace talvex::vmgw {

// On Windows, turns off SIO_UDP_CONNRESET: otherwise an ICMP port-unreachable for an answer sent to
// a guest port that has closed fails the socket's next read (WSAECONNRESET). Elsewhere nothing: an
// unconnected socket does not report such errors. A failure leaves the socket as it was.
void disableUDPConnReset(asio::ip::udp::socket& socket);

}  // namespace talvex::vmgw

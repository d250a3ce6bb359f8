// The DNS listener's socket option where it is not needed: an unconnected UDP socket on Linux
// reports no ICMP errors of earlier sends.
#include "vmgw/detail/udp_socket.hpp"

namespace talvex::vmgw {

void disableUDPConnReset(asio::ip::udp::socket& /*socket*/) {}

}  // namespace talvex::vmgw

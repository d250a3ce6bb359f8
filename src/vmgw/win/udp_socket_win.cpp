// The DNS listener's SIO_UDP_CONNRESET switch (Winsock).
#include "vmgw/detail/udp_socket.hpp"

#include <winsock2.h>
#include <mstcpip.h>

namespace talvex::vmgw {

void disableUDPConnReset(asio::ip::udp::socket& socket) {
  // WSAIoctl, SIO_UDP_CONNRESET: "FALSE" stops the WSAECONNRESET reports of ICMP port-unreachable
  // messages on this socket (Winsock IOCTLs, learn.microsoft.com).
  BOOL report = FALSE;
  DWORD returned = 0;
  ::WSAIoctl(socket.native_handle(), SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr,
             nullptr);
}

}  // namespace talvex::vmgw

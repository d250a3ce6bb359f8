// Keep-alive timing through Winsock: one SIO_KEEPALIVE_VALS control switches the probes on and
// sets both the idle time and the probe interval, in milliseconds. Windows 7 has no per-socket
// TCP_KEEPIDLE option, so this control is the one way that works on every supported system.
#include "contracts/net/keep_alive.hpp"

#include <winsock2.h>

#include <mstcpip.h>

#include "contracts/format.hpp"

namespace talvex::contracts {

Status EnableKeepAlive(asio::ip::tcp::socket& socket, std::chrono::seconds period) {
  const auto milliseconds = static_cast<ULONG>(std::chrono::milliseconds(period).count());
  tcp_keepalive values{};
  values.onoff = 1;
  values.keepalivetime = milliseconds;
  values.keepaliveinterval = milliseconds;
  DWORD returned = 0;
  // WSAIoctl function (winsock2.h), control code SIO_KEEPALIVE_VALS (mstcpip.h).
  if (WSAIoctl(socket.native_handle(), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr,
               nullptr) == 0) {
    return {};
  }
  return Error(Format("WSAIoctl SIO_KEEPALIVE_VALS: winsock error %d", WSAGetLastError()));
}

}  // namespace talvex::contracts

// Keep-alive timing through the POSIX socket options: SO_KEEPALIVE, then the idle time before the
// first probe (TCP_KEEPIDLE) and the time between probes (TCP_KEEPINTVL), both in seconds.
#include "contracts/net/keep_alive.hpp"

#include <cerrno>
#include <string_view>
#include <system_error>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "contracts/format.hpp"

namespace talvex::contracts {
namespace {

Status setOption(int fd, int level, int name, int value, std::string_view label) {
  if (::setsockopt(fd, level, name, &value, sizeof value) == 0) return {};
  return Error(Format("setsockopt %s: %s", label, std::error_code(errno, std::system_category()).message()));
}

}  // namespace

Status EnableKeepAlive(asio::ip::tcp::socket& socket, std::chrono::seconds period) {
  const int fd = socket.native_handle();
  const int seconds = static_cast<int>(period.count());
  if (Status on = setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1, "SO_KEEPALIVE"); !on) return on;
  if (Status idle = setOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, seconds, "TCP_KEEPIDLE"); !idle) return idle;
  return setOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, seconds, "TCP_KEEPINTVL");
}

}  // namespace talvex::contracts

// A socket's keep-alive options as the kernel reports them (linux), for tests of keep-alive periods.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace talvex::test {

struct KeepAliveOptions {
  int on = 0;
  int idle = 0;      // seconds before the first probe
  int interval = 0;  // seconds between probes
};

inline KeepAliveOptions ReadKeepAlive(int fd) {
  KeepAliveOptions options;
  socklen_t size = sizeof(int);
  getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &options.on, &size);
  getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &options.idle, &size);
  getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &options.interval, &size);
  return options;
}

}  // namespace talvex::test

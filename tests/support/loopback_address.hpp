// LoopbackAddress: 127.0.0.1 and a port in the form the posix socket calls take, for the tests and
// benchmarks that use plain sockets. Header-only; posix only.
#pragma once

#include <cstdint>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace talvex::test {

inline sockaddr_in LoopbackAddress(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace talvex::test

// ConnectProxy: an HTTP proxy on 127.0.0.1 that only tunnels (CONNECT to a loopback target) and
// records every request head it gets, for HttpGet's proxy tests. Anything but CONNECT, or a target
// off loopback, is answered 405 or 403 and closed. POSIX only.
//
// One thread accepts and one per connection pumps both ways; the destructor stops accepting, ends
// the open tunnels and joins every thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace talvex::test {

class ConnectProxy {
 public:
  // Throws std::runtime_error when it cannot listen.
  ConnectProxy();
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  std::uint16_t port() const noexcept { return port_; }
  // Every request head received so far, up to and with its empty line.
  std::vector<std::string> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

}  // namespace talvex::test

// SinkServer: a TCP server on 127.0.0.1 that reads each connection to its end, sends nothing, and
// records how many bytes came and their StreamChecksum, for upload tests and benchmarks.
//
// It runs its own io_context on its own thread from construction to destruction; the destructor
// stops that thread and drops every connection. Thread-safe: the accessors may be called from any
// thread while clients send.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace talvex::test {

class SinkServer {
 public:
  // What one connection delivered before its end of stream (or reset).
  struct Received {
    std::uint64_t bytes = 0;
    std::uint64_t checksum = 0;  // StreamChecksum::value() of the bytes
  };

  SinkServer();  // listens on a free port; throws std::system_error when it cannot
  ~SinkServer();
  SinkServer(const SinkServer&) = delete;
  SinkServer& operator=(const SinkServer&) = delete;

  std::uint16_t port() const { return port_; }
  // Waits for the next connection to end, in the order they end; nullopt when none ends in time.
  std::optional<Received> WaitForConnection(std::chrono::milliseconds timeout);
  // All bytes received so far on all connections, including those still open.
  std::uint64_t total_bytes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

}  // namespace talvex::test

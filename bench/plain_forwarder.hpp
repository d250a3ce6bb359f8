// PlainForwarder: the simplest TCP forwarder one would write, as a yardstick for the relay: a
// loopback listener that connects each accepted connection to 127.0.0.1:target and copies with
// blocking read and write calls, one thread per direction, through a buffer of kBufferSize.
//
// Runs from construction to destruction; the destructor shuts every socket down and joins every
// thread. Construction throws std::system_error when it cannot listen. Not copyable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace talvex::bench {

class PlainForwarder {
 public:
  // The relay's own copy buffer from the client, so the two differ in how they copy, not how much.
  static constexpr std::size_t kBufferSize = 64 * 1024;

  explicit PlainForwarder(std::uint16_t target);
  ~PlainForwarder();
  PlainForwarder(const PlainForwarder&) = delete;
  PlainForwarder& operator=(const PlainForwarder&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  void acceptLoop();
  void forward(int client);

  std::uint16_t target_;
  std::uint16_t port_ = 0;
  int listener_ = -1;
  std::mutex mutex_;  // guards sockets_ and threads_
  bool stopping_ = false;
  std::vector<int> sockets_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace talvex::bench

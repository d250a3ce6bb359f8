// A thread-per-direction forwarder with blocking sockets.
#include "plain_forwarder.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "support/loopback_address.hpp"

namespace talvex::bench {
namespace {

// Copies until `from` ends or fails, then passes the end on as a FIN.
void copy(int from, int to) {
  const auto buffer = std::make_unique<char[]>(PlainForwarder::kBufferSize);
  for (;;) {
    const ssize_t got = ::read(from, buffer.get(), PlainForwarder::kBufferSize);
    if (got <= 0) break;
    ssize_t put = 0;
    while (put < got) {
      const ssize_t n = ::write(to, buffer.get() + put, static_cast<std::size_t>(got - put));
      if (n <= 0) break;
      put += n;
    }
    if (put < got) break;
  }
  ::shutdown(to, SHUT_WR);
}

}  // namespace

PlainForwarder::PlainForwarder(std::uint16_t target) : target_(target) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at = test::LoopbackAddress(0);
  socklen_t size = sizeof at;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
      ::listen(listener_, SOMAXCONN) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
    const int error = errno;
    if (listener_ >= 0) ::close(listener_);
    throw std::system_error(error, std::generic_category(), "PlainForwarder: listen");
  }
  port_ = ntohs(at.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

PlainForwarder::~PlainForwarder() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (int socket : sockets_) ::shutdown(socket, SHUT_RDWR);
  }
  // Wakes the blocked accept; the listener is closed only once no thread can be inside it.
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  for (std::thread& thread : threads_) thread.join();
  for (int socket : sockets_) ::close(socket);
}

void PlainForwarder::acceptLoop() {
  for (;;) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    forward(client);
  }
}

void PlainForwarder::forward(int client) {
  const int node = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in to = test::LoopbackAddress(target_);
  std::lock_guard lock(mutex_);
  sockets_.push_back(client);
  if (node < 0) return;
  sockets_.push_back(node);
  if (stopping_ || ::connect(node, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    ::shutdown(client, SHUT_RDWR);
    return;
  }
  // Both sockets stay open until the destructor, so neither thread can meet a reused descriptor.
  threads_.emplace_back(copy, client, node);
  threads_.emplace_back(copy, node, client);
}

}  // namespace talvex::bench

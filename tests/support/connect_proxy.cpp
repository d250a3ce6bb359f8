// The CONNECT-only proxy stand-in of HttpGet's tests.
#include "support/connect_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace talvex::test {
namespace {

// Loops because send may take only part of the buffer. MSG_NOSIGNAL makes a write to a closed peer
// fail here instead of raising SIGPIPE in the test process. A zero or negative result gives false.
bool sendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool sendText(int fd, const std::string& text) { return sendAll(fd, text.data(), text.size()); }

// Copies both ways until either side ends or `stopping` is set.
void pump(int a, int b, const std::atomic<bool>& stopping) {
  std::array<char, 16 * 1024> buffer{};
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  while (!stopping.load()) {
    // The 100 ms timeout makes the loop recheck `stopping` even on an idle tunnel, which is how
    // the destructor ends open tunnels.
    if (::poll(fds, 2, 100) < 0) return;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR also lead to recv, which then returns 0 or less and ends the tunnel.
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = ::recv(fds[i].fd, buffer.data(), buffer.size(), 0);
      // A closed side or a failed write ends the whole tunnel; a half-close is not passed on.
      if (n <= 0 || !sendAll(fds[1 - i].fd, buffer.data(), static_cast<std::size_t>(n))) return;
    }
  }
}

}  // namespace

// State shared by the owner, the acceptor thread and every tunnel thread.
struct ConnectProxy::Impl {
  int listener = -1;
  std::thread acceptor;
  std::mutex mutex;  // over tunnels and requests
  std::vector<std::thread> tunnels;
  std::vector<std::string> requests;
  std::atomic<bool> stopping{false};

  void serve(int client);
};

void ConnectProxy::Impl::serve(int client) {
  std::string head;
  std::array<char, 1024> buffer{};
  // Byte by byte, so nothing after the head (the client's first TLS message) is taken here.
  while (head.size() < 16 * 1024 && (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0)) {
    // The loop ends on the blank line or at 16 KiB; a head that reaches the cap without one is
    // still parsed below.
    if (::recv(client, buffer.data(), 1, 0) != 1) {
      ::close(client);
      return;
    }
    head.push_back(buffer[0]);
  }
  {
    std::lock_guard lock(mutex);
    // Recorded before any check, so requests() also shows the rejected heads.
    requests.push_back(head);
  }
  // CONNECT 127.0.0.1:port HTTP/1.1 (or localhost)
  const std::size_t space = head.find(' ', 8);
  const std::string target = head.rfind("CONNECT ", 0) == 0 && space != std::string::npos ? head.substr(8, space - 8) : "";
  const std::size_t colon = target.rfind(':');
  const std::string host = colon == std::string::npos ? "" : target.substr(0, colon);
  if (target.empty() || colon == std::string::npos) {
    sendText(client, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
    ::close(client);
    return;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port comes from after the last colon. Whatever the host name, the address used is
  // 127.0.0.1.
  address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(target.substr(colon + 1))));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (host != "127.0.0.1" && host != "localhost") {
    sendText(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    ::close(client);
    return;
  }
  const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
  if (::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    sendText(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
  } else if (sendText(client, "HTTP/1.1 200 Connection established\r\n\r\n")) {
    pump(client, upstream, stopping);
  }
  ::close(upstream);
  ::close(client);
}

ConnectProxy::ConnectProxy() : impl_(std::make_unique<Impl>()) {
  impl_->listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(impl_->listener, 64) != 0 ||
      ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("CONNECT proxy: cannot listen");
  }
  port_ = ntohs(address.sin_port);
  // The raw Impl pointer stays valid because the destructor joins this thread before impl_ is
  // destroyed.
  impl_->acceptor = std::thread([impl = impl_.get()] {
    for (;;) {
      const int fd = ::accept(impl->listener, nullptr, nullptr);
      // accept fails once the destructor shuts the listener down, and that ends the loop.
      if (fd < 0) return;
      std::lock_guard lock(impl->mutex);
      impl->tunnels.emplace_back([impl, fd] { impl->serve(fd); });
    }
  });
}

ConnectProxy::~ConnectProxy() {
  // Order matters: `stopping` ends the pumps within about 100 ms, shutdown wakes accept, and
  // joining the acceptor first means tunnels no longer grows while it is joined below.
  impl_->stopping = true;
  ::shutdown(impl_->listener, SHUT_RDWR);
  impl_->acceptor.join();
  ::close(impl_->listener);
  for (std::thread& tunnel : impl_->tunnels) tunnel.join();
}

// Returns a copy taken under the lock, so the caller can read it while connections keep arriving.
std::vector<std::string> ConnectProxy::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

}  // namespace talvex::test

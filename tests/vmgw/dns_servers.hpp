// DNS servers for the namespace tests (linux only, header-only): one on address:53 over UDP or over
// TCP (DNS over TCP, two length bytes before each message), on a thread of its own, answering each
// query as the test says. Made on a host thread, they live in the test's host namespace.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/netns_sockets.hpp"
#include "vmgw/dns_message.hpp"

namespace talvex::vmgw::testing {

// Exactly `length` bytes, or fewer when the peer closed or the socket's timeout passed.
inline std::string receiveExactly(int fd, std::size_t length) {
  std::string out(length, '\0');
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n = ::recv(fd, out.data() + got, length - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

class DNSServer {
 public:
  // The answer to one query, or none (the server stays silent).
  using Reply = std::function<std::optional<DNSBytes>(const DNSBytes& query)>;
  enum class Transport { kUDP, kTCP };

  DNSServer(Transport transport, const std::string& address, Reply reply)
      : transport_(transport), reply_(std::move(reply)) {
    fd_ = test::netns_sockets::Bind(transport == Transport::kUDP ? SOCK_DGRAM : SOCK_STREAM, address, 53);
    if (fd_ < 0) {
      ADD_FAILURE() << "DNS server on " << address << ":53: " << std::strerror(errno);
      return;
    }
    thread_ = std::thread([this] { transport_ == Transport::kUDP ? serveUDP() : serveTCP(); });
  }
  ~DNSServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  DNSServer(const DNSServer&) = delete;
  DNSServer& operator=(const DNSServer&) = delete;

  int Queries() const { return queries_.load(); }
  std::vector<DNSBytes> Received() const {
    const std::lock_guard lock(mu_);
    return received_;
  }

 private:
  std::optional<DNSBytes> take(DNSBytes query) {
    {
      const std::lock_guard lock(mu_);
      received_.push_back(query);
    }
    ++queries_;
    return reply_(query);
  }

  void serveUDP() {
    std::vector<std::uint8_t> buffer(65535);
    while (!stop_) {
      if (!test::netns_sockets::Readable(fd_, std::chrono::milliseconds(20))) continue;
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t got = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (got <= 0) continue;
      const std::optional<DNSBytes> answer = take(DNSBytes(buffer.begin(), buffer.begin() + got));
      if (answer) ::sendto(fd_, answer->data(), answer->size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
  }

  // One connection at a time, each until its peer closes.
  void serveTCP() {
    while (!stop_) {
      if (!test::netns_sockets::Readable(fd_, std::chrono::milliseconds(20))) continue;
      const int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      test::netns_sockets::SetTimeouts(conn, std::chrono::seconds(5));
      for (;;) {
        const std::string length = receiveExactly(conn, 2);
        if (length.size() != 2) break;
        const std::size_t n = (static_cast<std::uint8_t>(length[0]) << 8) | static_cast<std::uint8_t>(length[1]);
        const std::string query = receiveExactly(conn, n);
        if (query.size() != n) break;
        const std::optional<DNSBytes> answer = take(DNSBytes(query.begin(), query.end()));
        if (!answer) break;
        std::string out;
        out.push_back(static_cast<char>(answer->size() >> 8));
        out.push_back(static_cast<char>(answer->size() & 0xFF));
        out.append(answer->begin(), answer->end());
        if (!test::netns_sockets::SendAll(conn, out)) break;
      }
      ::close(conn);
    }
  }

  Transport transport_;
  Reply reply_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> queries_{0};
  mutable std::mutex mu_;
  std::vector<DNSBytes> received_;
  std::thread thread_;
};

}  // namespace talvex::vmgw::testing

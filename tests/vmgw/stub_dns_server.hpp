// StubDNSServer: a UDP DNS listener (on 127.0.0.1 and a port of the system's choosing unless
// told) that answers each query as the test's function says, on a thread of its own; it counts the
// queries and keeps the last one. The function returns the datagram to send back, or nothing to
// stay silent.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <asio/buffer.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/address_v4.hpp>
#include <asio/ip/udp.hpp>

#include "vmgw/dns_message.hpp"

namespace talvex::vmgw::testing {

class StubDNSServer {
 public:
  using Answer = std::function<std::optional<DNSBytes>(const DNSBytes& query)>;

  explicit StubDNSServer(Answer answer, const char* address = "127.0.0.1", unsigned short port = 0)
      : answer_(std::move(answer)), socket_(io_, asio::ip::udp::endpoint(asio::ip::make_address_v4(address), port)) {
    receive();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~StubDNSServer() {
    io_.stop();
    thread_.join();
  }
  StubDNSServer(const StubDNSServer&) = delete;
  StubDNSServer& operator=(const StubDNSServer&) = delete;

  int port() const { return socket_.local_endpoint().port(); }
  int queries() const { return queries_.load(); }
  DNSBytes lastQuery() const {
    const std::lock_guard lock(mu_);
    return last_;
  }

 private:
  void receive() {
    socket_.async_receive_from(asio::buffer(buffer_), from_, [this](const asio::error_code& ec, std::size_t n) {
      if (ec) return;
      DNSBytes query(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
      {
        const std::lock_guard lock(mu_);
        last_ = query;
      }
      ++queries_;
      if (const std::optional<DNSBytes> reply = answer_(query)) {
        asio::error_code ignored;
        socket_.send_to(asio::buffer(*reply), from_, 0, ignored);
      }
      receive();
    });
  }

  Answer answer_;
  asio::io_context io_;
  asio::ip::udp::socket socket_;
  asio::ip::udp::endpoint from_;
  std::array<std::uint8_t, 65535> buffer_{};
  std::atomic<int> queries_{0};
  mutable std::mutex mu_;
  DNSBytes last_;
  std::thread thread_;
};

}  // namespace talvex::vmgw::testing

// A Runtime over the fake driver, with recording sinks and a real loopback client that makes a
// connect the way a proxied process does: announced to the driver's handler, then connected from
// the announced local port to wherever the handler sent it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "dataplane/runtime.hpp"
#include "nfapi/fake_driver.hpp"
#include "support/run_coro.hpp"

namespace talvex::dataplane::test {

struct TrafficLine {
  std::int32_t pid = 0;
  std::int64_t sent = 0;
  std::int64_t received = 0;
  bool established = false;
  std::string lastError;
};

// The record the driver hands over for a connect of `pid` from 127.0.0.1:localPort to ip:port.
inline nfapi::ConnectionRecord MakeConnect(std::uint32_t pid, std::uint16_t localPort, std::vector<std::uint8_t> ip,
                                           std::uint16_t port, std::uint16_t family = nfapi::kFamilyInet) {
  nfapi::ConnectionRecord record{};
  record.filteringFlag = 7;  // neither allow nor block, so "left as it is" shows
  record.processId = pid;
  record.direction = nfapi::kDirectionOutgoing;
  record.addressFamily = family;
  auto fill = [&](nfapi::SocketAddress& address, std::uint16_t portValue, const std::vector<std::uint8_t>& bytes) {
    address.bytes[0] = static_cast<std::uint8_t>(family & 0xFF);
    address.bytes[1] = static_cast<std::uint8_t>(family >> 8);
    address.bytes[2] = static_cast<std::uint8_t>(portValue >> 8);
    address.bytes[3] = static_cast<std::uint8_t>(portValue & 0xFF);
    const std::size_t at = bytes.size() == 16 ? 8 : 4;
    for (std::size_t i = 0; i < bytes.size() && at + i < nfapi::kSocketAddressSize; ++i) {
      address.bytes[at + i] = bytes[i];
    }
  };
  fill(record.localAddress, localPort, {127, 0, 0, 1});
  fill(record.remoteAddress, port, ip);
  return record;
}

inline contracts::NodeRecord MakeNode(std::string id, std::string host, int port) {
  contracts::NodeRecord node;
  node.ID = std::move(id);
  node.Host = std::move(host);
  node.Port = port;
  return node;
}

inline contracts::AssignmentSnapshot Assign(std::int32_t pid, std::string nodeID) {
  contracts::AssignmentSnapshot assignment;
  assignment.Process.ProcessID = pid;
  assignment.NodeID = std::move(nodeID);
  return assignment;
}

class RuntimeHarness {
  // Before `runtime`, which reports to them while it is destroyed.
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<TrafficLine> traffic_;
  std::vector<std::pair<bool, std::string>> health_;
  std::uint64_t endpoints_ = 0;

 public:
  RuntimeHarness()
      : runtime([this](std::int32_t pid, std::int64_t sent, std::int64_t received, bool established,
                       const std::string& lastError) { onTraffic({pid, sent, received, established, lastError}); },
                [this](bool ready, const std::string& message) { onHealth(ready, message); },
                [this](const nfapi::HandlerTable* table) { return open(table); }) {}

  // The table the runtime gave the driver, and the driver itself.
  const nfapi::HandlerTable* table = nullptr;
  nfapi::FakeDriver* driver = nullptr;
  std::function<void()> duringOpen;  // runs inside the driver's start, before it returns
  std::optional<contracts::Error> openError;  // the driver's start fails with it, once

  std::vector<std::pair<bool, std::string>> Health() {
    std::lock_guard lock(mu_);
    return health_;
  }

  // Waits (up to `limit`) for a traffic line of `pid` that satisfies `good`; returns the last one.
  std::optional<TrafficLine> WaitTraffic(std::int32_t pid, const std::function<bool(const TrafficLine&)>& good,
                                         std::chrono::seconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mu_);
    std::optional<TrafficLine> last;
    changed_.wait_for(lock, limit, [&] {
      for (const TrafficLine& line : traffic_) {
        if (line.pid == pid) {
          last = line;
        }
      }
      return last && good(*last);
    });
    return last;
  }

  bool SawTraffic(std::int32_t pid) {
    std::lock_guard lock(mu_);
    for (const TrafficLine& line : traffic_) {
      if (line.pid == pid) {
        return true;
      }
    }
    return false;
  }

  // Connects as process `pid` to ip:port the way Exchange does (bind, announce, connect to wherever
  // the handler sent it) and hands the connected socket to the test, on `io`, to talk over with
  // blocking calls. Throws std::system_error when the connect fails.
  asio::ip::tcp::socket Connect(asio::io_context& io, std::uint32_t pid, std::vector<std::uint8_t> ip,
                                std::uint16_t port) {
    using asio::ip::tcp;
    tcp::socket socket(io);
    socket.open(tcp::v4());
    socket.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    nfapi::ConnectionRecord record = MakeConnect(pid, socket.local_endpoint().port(), std::move(ip), port);
    table->tcpConnectRequest(++endpoints_, &record);
    const auto relayPort = static_cast<std::uint16_t>((record.remoteAddress.bytes[2] << 8) |
                                                      record.remoteAddress.bytes[3]);
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), relayPort));
    return socket;
  }

  // Connects as process `pid` to ip:port: binds a client socket, announces the connect (running
  // `afterAnnounce`, if any), connects to the rewritten address, sends `request` and reads until
  // `expect` bytes came or the relay closed. Returns what was read.
  std::string Exchange(std::uint32_t pid, std::vector<std::uint8_t> ip, std::uint16_t port, std::string request,
                       std::size_t expect, std::function<void(std::uint64_t endpoint)> afterAnnounce = {}) {
    return talvex::test::RunCoro([&]() -> asio::awaitable<std::string> {
      using asio::ip::tcp;
      auto noThrow = asio::experimental::as_tuple(asio::use_awaitable);
      tcp::socket socket(co_await asio::this_coro::executor);
      socket.open(tcp::v4());
      socket.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
      const std::uint16_t localPort = socket.local_endpoint().port();
      const std::uint64_t endpoint = ++endpoints_;
      nfapi::ConnectionRecord record = MakeConnect(pid, localPort, ip, port);
      table->tcpConnectRequest(endpoint, &record);
      if (afterAnnounce) {
        afterAnnounce(endpoint);
      }
      const auto relayPort = static_cast<std::uint16_t>((record.remoteAddress.bytes[2] << 8) |
                                                        record.remoteAddress.bytes[3]);
      auto [connectError] =
          co_await socket.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), relayPort), noThrow);
      if (connectError) {
        co_return std::string();
      }
      co_await asio::async_write(socket, asio::buffer(request), noThrow);
      std::string got(expect, '\0');
      auto [readError, n] = co_await asio::async_read(socket, asio::buffer(got), noThrow);
      got.resize(n);
      co_return got;
    });
  }

 private:
  contracts::Result<std::unique_ptr<nfapi::Driver>> open(const nfapi::HandlerTable* handlers) {
    table = handlers;
    if (openError) {
      contracts::Error failure = *openError;
      openError.reset();
      return failure;
    }
    auto fake = std::make_unique<nfapi::FakeDriver>();
    std::ignore = fake->Init(handlers);
    table = handlers;
    driver = fake.get();
    if (duringOpen) {
      duringOpen();
    }
    return std::unique_ptr<nfapi::Driver>(std::move(fake));
  }
  void onTraffic(TrafficLine line) {
    {
      std::lock_guard lock(mu_);
      traffic_.push_back(std::move(line));
    }
    changed_.notify_all();
  }
  void onHealth(bool ready, const std::string& message) {
    std::lock_guard lock(mu_);
    health_.emplace_back(ready, message);
  }

 public:
  Runtime runtime;
};

}  // namespace talvex::dataplane::test

// A Runtime over the fake driver, with recording sinks and a real loopback client that makes a
// connect the way a proxied process does: announced to the driver's handler, then connected from
// the announced local port to wherever the handler sent it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "dataplane/relay_client.hpp"
#include "dataplane/runtime.hpp"
#include "dataplane/traffic_recorder.hpp"
#include "nfapi/fake_driver.hpp"
#include "support/node_record.hpp"
#include "support/run_coro.hpp"

namespace talvex::dataplane::test {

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

// The relay reads only a node's address, credentials and protocol.
using talvex::test::MakeNode;

inline contracts::AssignmentSnapshot Assign(std::int32_t pid, std::string nodeID) {
  contracts::AssignmentSnapshot assignment;
  assignment.Process.ProcessID = pid;
  assignment.NodeID = std::move(nodeID);
  return assignment;
}

// Announces, as endpoint `endpoint`, a connect of `pid` to ip:port through the driver's `table` the
// way the fake driver hands it over, runs `afterAnnounce` (if any) with the endpoint, and returns the
// port the record points at afterwards, redirected or not. `table` must outlive the callable.
inline AnnounceConnect AnnounceThrough(const nfapi::HandlerTable& table, std::uint64_t endpoint, std::uint32_t pid,
                                       std::vector<std::uint8_t> ip, std::uint16_t port,
                                       std::function<void(std::uint64_t endpoint)> afterAnnounce = {}) {
  return [&table, endpoint, pid, ip = std::move(ip), port,
          afterAnnounce = std::move(afterAnnounce)](std::uint16_t localPort) -> std::optional<std::uint16_t> {
    nfapi::ConnectionRecord record = MakeConnect(pid, localPort, ip, port);
    table.tcpConnectRequest(endpoint, &record);
    if (afterAnnounce) {
      afterAnnounce(endpoint);
    }
    return static_cast<std::uint16_t>((record.remoteAddress.bytes[2] << 8) | record.remoteAddress.bytes[3]);
  };
}

// The recorder is a base so that it is built before, and destroyed after, the runtime that reports
// to it.
class RuntimeHarness : public TrafficRecorder {
 public:
  RuntimeHarness() : runtime(AsTrafficSink(), AsHealthSink(), opener()) {}
  // The runtime that `make(traffic, health, opener)` returns, over the harness's sinks and driver:
  // the package's own tests build one over an implementation with test seams this way.
  template <class MakeRuntime>
  explicit RuntimeHarness(MakeRuntime make) : runtime(make(AsTrafficSink(), AsHealthSink(), opener())) {}

  // The table the runtime gave the driver, and the driver itself.
  const nfapi::HandlerTable* table = nullptr;
  nfapi::FakeDriver* driver = nullptr;
  std::function<void()> duringOpen;  // runs inside the driver's start, before it returns
  std::optional<contracts::Error> openError;  // the driver's start fails with it, once

  // Connects as process `pid` to ip:port the way Exchange does (bind, announce, connect to wherever
  // the handler sent it) and hands the connected socket to the test, on `io`, to talk over with
  // blocking calls. Throws std::system_error when the connect fails.
  asio::ip::tcp::socket Connect(asio::io_context& io, std::uint32_t pid, std::vector<std::uint8_t> ip,
                                std::uint16_t port) {
    return ConnectThroughRelay(io, AnnounceThrough(*table, ++endpoints_, pid, std::move(ip), port));
  }

  // Connects as process `pid` to ip:port: binds a client socket, announces the connect (running
  // `afterAnnounce`, if any), connects to the rewritten address, sends `request` and reads until
  // `expect` bytes came or the relay closed. Returns what was read.
  std::string Exchange(std::uint32_t pid, std::vector<std::uint8_t> ip, std::uint16_t port, std::string request,
                       std::size_t expect, std::function<void(std::uint64_t endpoint)> afterAnnounce = {}) {
    AnnounceConnect announce =
        AnnounceThrough(*table, ++endpoints_, pid, std::move(ip), port, std::move(afterAnnounce));
    return talvex::test::RunCoro(ExchangeThroughRelay(std::move(announce), std::move(request), expect)).answer;
  }

 private:
  DriverOpener opener() {
    return [this](const nfapi::HandlerTable* handlers) { return open(handlers); };
  }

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

  std::uint64_t endpoints_ = 0;

 public:
  Runtime runtime;
};

}  // namespace talvex::dataplane::test

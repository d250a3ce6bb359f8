// A gateway over the in-memory diverter, as its start would set it up: gateway 192.168.170.1,
// subnet 192.168.170, TCP listener 7780, DNS listener 5353, interface 7, guests .10 and .11 routed
// to two different nodes, guest .12 without a route. NAT entries are stamped by a clock the test
// moves; log lines are collected.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include "support/memory_diverter.hpp"
#include "vmgw/gateway.hpp"
#include "packet_builder.hpp"

namespace talvex::vmgw::testing {

inline constexpr IPv4 kGateway{192, 168, 170, 1};
inline constexpr IPv4 kGuest{192, 168, 170, 10};
inline constexpr IPv4 kOtherGuest{192, 168, 170, 11};
inline constexpr IPv4 kUnrouted{192, 168, 170, 12};
inline constexpr IPv4 kNeighbour{192, 168, 170, 20};
// Outside the subnet; only ever a field of an in-memory packet.
inline constexpr IPv4 kOutside{127, 0, 0, 80};
inline constexpr std::uint16_t kTcpPort = 7780;
inline constexpr std::uint16_t kDnsPort = 5353;
inline constexpr std::uint32_t kIfIdx = 7;

inline dataplane::NodeConfig nodeAt(std::string host, int port, std::string id = "n1") {
  dataplane::NodeConfig node;
  node.ID = std::move(id);
  node.Host = std::move(host);
  node.Port = port;
  node.Username = "u";
  node.Password = "p";
  return node;
}

inline std::vector<Route> twoExits() {
  return {Route{"192.168.170.10", nodeAt("127.0.0.2", 1080)}, Route{"192.168.170.11", nodeAt("127.0.0.3", 1080)}};
}

class GatewayHarness {
 public:
  explicit GatewayHarness(std::vector<Route> routes = twoExits(), bool bound = true)
      : diverter(std::make_shared<test::MemoryDiverter>()), gateway(Gateway::New()) {
    net = diverter->AddHandle();
    fwd = diverter->AddHandle();
    drop = diverter->AddHandle();
    PacketPathSetup setup;
    setup.gwIP = "192.168.170.1";
    setup.subnet = "192.168.170";
    setup.ifIdx = kIfIdx;
    if (bound) setup.diverter = diverter;
    setup.handle = net;
    setup.fwdHandle = fwd;
    setup.dropHandle = drop;
    setup.tcpPort = kTcpPort;
    setup.dnsPort = kDnsPort;
    setup.routes = std::move(routes);
    setup.clock = [this] {
      const std::lock_guard lock(mu_);
      return now_;
    };
    const contracts::Status set = gateway->SetPacketPathForTest(setup);
    EXPECT_TRUE(set.ok());
    gateway->SetLogger([this](const std::string& line) {
      const std::lock_guard lock(mu_);
      lines_.push_back(line);
    });
  }

  void advance(std::chrono::seconds by) {
    const std::lock_guard lock(mu_);
    now_ += by;
  }
  std::vector<std::string> lines() const {
    const std::lock_guard lock(mu_);
    return lines_;
  }
  // Hands one packet to onPacket, as a receive loop does.
  void feed(std::vector<std::uint8_t> packet, int layer = kLayerNetwork, std::vector<std::uint8_t> addr = {}) {
    if (addr.empty()) addr = capturedRecordBytes();
    gateway->onPacket(layer, packet, addr);
  }
  std::vector<test::DivertedPacket> sent() const { return diverter->Sent(net); }

  std::shared_ptr<test::MemoryDiverter> diverter;
  std::shared_ptr<Gateway> gateway;
  DivertHandle net = 0;
  DivertHandle fwd = 0;
  DivertHandle drop = 0;

 private:
  static std::vector<std::uint8_t> capturedRecordBytes() { return capturedRecord(); }

  mutable std::mutex mu_;
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
  std::vector<std::string> lines_;
};

// Runs one of `gateway`'s periodic loops, fires the run's stop while the loop waits for its first
// tick, and returns how long the loop then took to end.
inline std::chrono::steady_clock::duration stoppedWhileWaiting(Gateway& gateway, asio::awaitable<void> loop) {
  asio::io_context io;
  asio::co_spawn(io, std::move(loop), asio::detached);
  io.run_for(std::chrono::milliseconds(10));
  gateway.FireStopForTest();
  const auto before = std::chrono::steady_clock::now();
  io.run();
  return std::chrono::steady_clock::now() - before;
}

}  // namespace talvex::vmgw::testing

// The gateway's packet path at full tilt: 64-byte guest TCP segments of 100,000 live NAT flows,
// each a NAT hit redirected to the listener with its checksums recomputed, over the in-memory
// diverter counting its sends. One core; the median of five one-second runs.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_stats.hpp"
#include "support/memory_diverter.hpp"
#include "vmgw/gateway.hpp"
#include "vmgw/ipv4_packet.hpp"
#include "vmgw/standin/checksums.hpp"

namespace {

using namespace talvex;

constexpr int kGuests = 50;
constexpr int kPortsPerGuest = 2000;  // 100,000 flows
constexpr std::size_t kSegmentSize = 64;

void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}

// A guest's ACK with 24 bytes of payload to 127.0.0.80:443.
std::vector<std::uint8_t> segment(int guest, std::uint16_t port) {
  std::vector<std::uint8_t> p(kSegmentSize, 0);
  p[0] = 0x45;
  put16(&p[2], kSegmentSize);
  p[8] = 64;
  p[9] = vmgw::kProtoTCP;
  const std::uint8_t src[4] = {192, 168, 170, static_cast<std::uint8_t>(10 + guest)};
  const std::uint8_t dst[4] = {127, 0, 0, 80};
  std::memcpy(&p[12], src, 4);
  std::memcpy(&p[16], dst, 4);
  put16(&p[20], port);
  put16(&p[22], 443);
  p[32] = 0x50;
  p[33] = vmgw::kTCPFlagACK;
  put16(&p[34], 65535);
  vmgw::standin::CalcIPv4Checksums(p);
  return p;
}

}  // namespace

int main() {
  auto diverter = std::make_shared<test::MemoryDiverter>();
  diverter->SetCountingSink(true);
  auto gateway = vmgw::Gateway::New();
  vmgw::PacketPathSetup setup;
  setup.gwIP = "192.168.170.1";
  setup.subnet = "192.168.170";
  setup.ifIdx = 7;
  setup.diverter = diverter;
  setup.handle = diverter->AddHandle();
  setup.tcpPort = 7780;
  setup.dnsPort = 5353;
  for (int g = 0; g < kGuests; ++g) {
    dataplane::NodeConfig node;
    node.ID = "n" + std::to_string(g);
    node.Host = "127.0.0." + std::to_string(2 + g);
    node.Port = 1080;
    setup.routes.push_back({"192.168.170." + std::to_string(10 + g), node});
  }
  if (!gateway->SetPacketPathForTest(setup).ok()) return 1;

  std::vector<std::vector<std::uint8_t>> flows;
  flows.reserve(kGuests * kPortsPerGuest);
  for (int g = 0; g < kGuests; ++g) {
    for (int i = 0; i < kPortsPerGuest; ++i) flows.push_back(segment(g, static_cast<std::uint16_t>(20000 + i)));
  }
  // Make every flow live: its SYN's NAT entry, as the first packet would.
  std::vector<std::uint8_t> addr(vmgw::kAddressRecordSize, 0);
  std::vector<std::uint8_t> work(kSegmentSize);
  for (const auto& flow : flows) {
    work = flow;
    work[33] = vmgw::kTCPFlagSYN;
    gateway->onPacket(vmgw::kLayerNetwork, work, addr);
  }
  if (gateway->currentNAT()->size() != flows.size()) return 1;

  // Flows are visited with a stride so that consecutive packets hit different table buckets.
  constexpr std::size_t kStride = 7919;
  std::vector<double> rates;
  std::size_t at = 0;
  for (int run = 0; run < 5; ++run) {
    const std::uint64_t before = diverter->SendCount();
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + std::chrono::seconds(1);
    std::uint64_t packets = 0;
    for (;;) {
      for (int i = 0; i < 256; ++i) {
        std::memcpy(work.data(), flows[at].data(), kSegmentSize);
        gateway->onPacket(vmgw::kLayerNetwork, work, addr);
        at = (at + kStride) % flows.size();
      }
      packets += 256;
      if (std::chrono::steady_clock::now() >= until) break;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (diverter->SendCount() - before != packets || gateway->diag.redirFail.load() != 0) return 1;
    rates.push_back(static_cast<double>(packets) / seconds);
  }
  if (gateway->diag.replyOK.load() != 0) return 1;  // every packet was a NAT hit, none reset
  std::printf("BENCH vmgw_nat_pps %.0f pps\n", bench::Median(rates));
  return 0;
}

// The gateway's long-lived loops: the receive loops of the diversion handles and the NAT pruning.
#include <algorithm>
#include <vector>

#include "contracts/format.hpp"
#include "crash/crash.hpp"
#include "crash/sites.hpp"
#include "vmgw/address_record.hpp"
#include "vmgw/errors.hpp"
#include "vmgw/gateway.hpp"
#include "vmgw/run_ticker.hpp"

namespace talvex::vmgw {

// Runs on its own thread, blocking in recvPacket until the handle fails, and hands each packet
// with its address record to safePacket for the given layer.
void Gateway::divertLoop(std::shared_ptr<Gateway> self, int layer, DivertHandle divertHandle) {
  crash::Handle(crash::kSiteVmgwDivertLoop, [&] {
    const std::shared_ptr<StopSignal> stop = self->currentStop();
    std::vector<std::uint8_t> packet(kPacketBufferSize);
    std::vector<std::uint8_t> addr(kAddressRecordSize);
    for (;;) {
      const contracts::Result<std::size_t> got = self->api.recvPacket(divertHandle, packet, addr);
      if (!got) {
        // The gateway's stop closes the handle after firing the signal: that end is no news.
        if (!stop->Fired()) self->log(contracts::Format(kDivertLoopExitFormat, layer, got.error()));
        return;
      }
      // pkts is shared by every divert loop, so only the gateway's very first packet records its
      // interface index, and its direction only when inbound.
      if (self->diag.pkts.fetch_add(1) + 1 == 1) {
        self->diag.lastIfIdx.store(addrUint32(addr, kAddrIfIdxOffset));
        if (addrInbound(addr)) self->diag.lastDir.store(1);
      }
      // Only the received bytes are passed on, not the whole buffer.
      self->safePacket(layer, std::span(packet).first(*got), addr);
    }
  });
}

void Gateway::dropLoop(std::shared_ptr<Gateway> self, DivertHandle divertHandle) {
  crash::Handle(crash::kSiteVmgwDropLoop, [&] {
    const std::shared_ptr<StopSignal> stop = self->currentStop();
    std::vector<std::uint8_t> packet(kPacketBufferSize);
    std::vector<std::uint8_t> addr(kAddressRecordSize);
    for (;;) {
      const contracts::Result<std::size_t> got = self->api.recvPacket(divertHandle, packet, addr);
      if (!got) {
        if (!stop->Fired()) self->log(contracts::Format(kDropLoopExitFormat, got.error()));
        return;
      }
      // Never sent on: that is the drop.
      if (self->diag.fwdDrop.fetch_add(1) + 1 != 1) continue;
      const std::span<const std::uint8_t> dropped = std::span(packet).first(*got);
      // Needs at least the 20-byte IPv4 header and version 4 in the high nibble of the first byte.
      if (dropped.size() < 20 || dropped[0] >> 4 != 4) continue;
      IPv4 src{};
      IPv4 dst{};
      // Source and destination addresses sit at offsets 12 and 16 of the IPv4 header, and the
      // protocol byte at offset 9.
      std::copy_n(dropped.begin() + 12, 4, src.begin());
      std::copy_n(dropped.begin() + 16, 4, dst.begin());
      self->log(contracts::Format(kFirstDroppedFormat, ipv4Text(src), ipv4Text(dst), dropped[9]));
    }
  });
}

asio::awaitable<void> Gateway::pruneLoop(std::shared_ptr<Gateway> self, std::chrono::milliseconds every) {
  // On each tick until the run's stop fires, NAT entries idle longer than kNATMaxIdle are pruned.
  co_await tickUntilStopped(self->currentStop(), every, [&self] { self->pruneNAT(kNATMaxIdle); });
}

}  // namespace talvex::vmgw

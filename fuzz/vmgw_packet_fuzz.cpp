// Random packets and address records through the gateway's packet path and the reset builder: no
// input may read or write outside its buffers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "support/memory_diverter.hpp"
#include "vmgw/gateway.hpp"
#include "vmgw/ipv4_packet.hpp"

namespace {

using talvex::vmgw::Gateway;

struct Fixture {
  Fixture() : diverter(std::make_shared<talvex::test::MemoryDiverter>()), gateway(Gateway::New()) {
    diverter->SetCountingSink(true);  // a bounded run must not keep every packet sent
    talvex::vmgw::PacketPathSetup setup;
    setup.gwIP = "192.168.170.1";
    setup.subnet = "192.168.170";
    setup.ifIdx = 7;
    setup.diverter = diverter;
    setup.handle = diverter->AddHandle();
    setup.tcpPort = 7780;
    setup.dnsPort = 5353;
    talvex::dataplane::NodeConfig node;
    node.Host = "127.0.0.2";
    node.Port = 1080;
    setup.routes = {{"192.168.170.10", node}, {"192.168.170.11", node}};
    (void)gateway->SetPacketPathForTest(setup);
    gateway->SetLogger([](const std::string&) {});
  }
  std::shared_ptr<talvex::test::MemoryDiverter> diverter;
  std::shared_ptr<Gateway> gateway;
  int calls = 0;
};

}  // namespace

// Input: one byte for the layer and record length, then the record, then the packet.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture* fixture = new Fixture();
  if (size < 1) return 0;
  const int layer = data[0] & 1;
  const std::size_t recordLength = std::min<std::size_t>(size - 1, (data[0] >> 1) % 2 == 0 ? 24 : data[0] >> 3);
  std::vector<std::uint8_t> addr(data + 1, data + 1 + recordLength);
  std::vector<std::uint8_t> packet(data + 1 + recordLength, data + size);

  const talvex::vmgw::ParsedIPv4 ip = talvex::vmgw::parseIPv4(packet);
  talvex::vmgw::TCPReset reset = talvex::vmgw::buildTCPReset(packet, ip);
  if (reset.size > reset.bytes.size()) __builtin_trap();

  fixture->gateway->onPacket(layer, packet, addr);
  // Bounded memory: the NAT table and the logged-flow set are emptied now and then.
  if (++fixture->calls % 4096 == 0) fixture->gateway->pruneNAT(std::chrono::nanoseconds(-1));
  return 0;
}

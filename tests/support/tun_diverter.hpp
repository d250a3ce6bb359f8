// TunDiverter: a vmgw::Diverter over two TUN devices, one in the host namespace (netns.hpp) and one
// in a guest namespace, so the gateway's packet path meets real kernels (linux only).
//
// The guest link holds 192.168.170.5/24 and routes everything through 192.168.170.1, the host
// link's address; 203.0.113.10 and 198.51.100.53 are local addresses of the host namespace (on its
// loopback). Both links get the MTU asked for (1,500 unless told) and have IPv6 off.
//
// What the guest kernel routes into its TUN is received inbound (direction bit set): at the
// network-forward layer when it is addressed outside 192.168.170.0/24, else at the network layer.
// What the host kernel routes to the subnet is received outbound at the network layer. The first
// open handle of that layer whose filter takes a packet gets it. A guest packet no handle takes
// reaches the host when it is addressed to 192.168.170.1 and is otherwise counted as a leak and
// dropped; a host packet no handle takes reaches the guest. Every record carries the host link's
// interface index. A send with an inbound record goes to the host kernel, one with an outbound
// record to the guest's; an inbound one addressed to a guest (not the gateway) goes to the guest
// too, as the gateway host's forwarding on its adapter sends it on. CalcChecksums is the stand-in's.
//
//   auto guest = GuestNamespace::Create();
//   auto diverter = TunDiverter::Create(*guest);     // on a host thread (the test's own)
//   DivertHandle h = (*diverter)->Open(filter, kLayerNetwork, 0, 0, &error);
//   ... (*diverter)->Recv(h, ...), Send(h, ...); guest->Run(...); (*diverter)->Leaks() ...
//
// Every Diverter operation may be called from any thread. Destruction closes every handle (a
// blocked Recv fails) and removes both links.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "contracts/result.hpp"
#include "support/netns.hpp"
#include "vmgw/diverter.hpp"
#include "vmgw/standin/divert_core.hpp"

namespace talvex::test {

class TunDiverter final : public vmgw::Diverter {
 public:
  static constexpr char kSubnet[] = "192.168.170";
  static constexpr char kGatewayAddress[] = "192.168.170.1";
  static constexpr char kGuestAddress[] = "192.168.170.5";
  static constexpr char kOutsideAddress[] = "203.0.113.10";
  static constexpr char kResolverAddress[] = "198.51.100.53";
  static constexpr char kHostLinkName[] = "tvxhost0";
  static constexpr char kGuestLinkName[] = "tvxguest0";

  struct Options {
    int mtu = 1500;
    std::size_t queueCapacity = vmgw::standin::PacketQueue::kDefaultCapacity;
  };

  // Makes both links; call it on a thread of the host namespace (any thread the test starts
  // itself, not one of GuestNamespace's). Fails when a link or address cannot be set.
  static contracts::Result<std::unique_ptr<TunDiverter>> Create(const GuestNamespace& guest, Options options);
  static contracts::Result<std::unique_ptr<TunDiverter>> Create(const GuestNamespace& guest) {
    return Create(guest, Options{});
  }
  ~TunDiverter() override;

  // vmgw::Diverter implementation.
  vmgw::DivertHandle Open(const std::string& filter, int layer, std::int16_t priority, std::uint64_t flags,
                          std::uint32_t* systemError) override;
  bool Recv(vmgw::DivertHandle handle, std::uint8_t* packet, std::uint32_t packetLength, std::uint8_t* address,
            std::uint32_t* readLength, std::uint32_t* systemError) override;
  bool Send(vmgw::DivertHandle handle, const std::uint8_t* packet, std::uint32_t packetLength,
            const std::uint8_t* address, std::uint32_t* writeLength, std::uint32_t* systemError) override;
  bool Close(vmgw::DivertHandle handle) override;
  bool CalcChecksums(std::uint8_t* packet, std::uint32_t packetLength, std::uint64_t flags) override;

  // Guest packets that no handle took and that were not addressed to the gateway.
  std::uint64_t Leaks() const { return leaks_.load(); }
  // The host link's interface index, as every record carries it.
  std::uint32_t HostInterfaceIndex() const { return hostIndex_; }

 private:
  explicit TunDiverter(std::size_t queueCapacity) : core_(queueCapacity) {}
  void pump();
  void fromGuest(std::span<const std::uint8_t> packet);
  void fromHost(std::span<const std::uint8_t> packet);

  vmgw::standin::DivertCore core_;
  int hostFd_ = -1;
  int guestFd_ = -1;
  int wakeFd_ = -1;  // an eventfd that ends pump()
  std::uint32_t hostIndex_ = 0;
  std::atomic<std::uint64_t> leaks_{0};
  std::thread pump_;  // reads both links
};

}  // namespace talvex::test

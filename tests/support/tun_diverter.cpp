/*
 * Joins two TUN links, one in each namespace, through a standin DivertCore, so packets crossing
 * between the guest and host kernels can be taken by divert handles. Create opens and configures
 * the host link, adds the outside and resolver addresses to loopback, then opens and configures
 * the guest link inside the guest namespace, and only then starts the pump thread. The pump reads
 * both non-blocking links and hands each packet to fromHost or fromGuest, which offer it to the
 * core and otherwise pass it on themselves. Send writes what a handle reinjects straight into one
 * link; writing the eventfd is how the destructor ends the pump.
 */
#include "support/tun_diverter.hpp"

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "support/netlink.hpp"
#include "vmgw/address_record.hpp"
#include "vmgw/standin/errors.hpp"

namespace talvex::test {
namespace {

using contracts::Error;

constexpr std::uint32_t kSubnetBits = 0xC0A8AA00;   // 192.168.170.0
constexpr std::uint32_t kGatewayBits = 0xC0A8AA01;  // 192.168.170.1

std::string tunErrorText(int code) { return std::strerror(code); }

// A TUN without packet information, made in the calling thread's namespace; non-blocking.
contracts::Result<int> openTun(const char* name) {
  // Non-blocking, so the pump's drain loop ends when the link is empty instead of blocking on it.
  const int fd = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Error(std::string("open /dev/net/tun: ") + tunErrorText(errno));
  ifreq request{};
  // Without packet information each read is a bare IP packet, which isIpv4 and destination read
  // from byte 0.
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  // The request is zeroed and at most IFNAMSIZ-1 bytes are copied, so the name stays terminated.
  std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
  if (::ioctl(fd, TUNSETIFF, &request) != 0) {
    // Saved before close, which could change errno.
    const int code = errno;
    ::close(fd);
    return Error(std::string("TUNSETIFF ") + name + ": " + tunErrorText(code));
  }
  return fd;
}

// Brings a fresh TUN up with its address; IPv6 goes off first, so it never sends a packet.
contracts::Status configureLink(const char* name, int mtu, const char* address, int* index) {
  // The index is looked up by name after TUNSETIFF has made the link; each step below stops at the
  // first failure.
  auto found = netlink::LinkIndex(name);
  if (!found) return found.error();
  *index = *found;
  if (auto off = netlink::DisableIpv6(name); !off) return off;
  if (auto up = netlink::SetLinkUp(*index, mtu); !up) return up;
  return netlink::AddAddress(*index, address, 24);
}

// Checks for at least a 20-byte header before destination reads bytes 16 to 19, and for version 4
// in the high nibble.
bool isIpv4(std::span<const std::uint8_t> packet) { return packet.size() >= 20 && packet[0] >> 4 == 4; }

std::uint32_t destination(std::span<const std::uint8_t> packet) {
  return std::uint32_t{packet[16]} << 24 | std::uint32_t{packet[17]} << 16 | std::uint32_t{packet[18]} << 8 |
         packet[19];
}

}  // namespace

contracts::Result<std::unique_ptr<TunDiverter>> TunDiverter::Create(const GuestNamespace& guest, Options options) {
  // new rather than make_unique, since the constructor is private; an early return below destroys
  // the object, and the destructor closes only the descriptors set so far.
  std::unique_ptr<TunDiverter> diverter(new TunDiverter(options.queueCapacity));

  auto host = openTun(kHostLinkName);
  if (!host) return host.error();
  diverter->hostFd_ = *host;
  int hostIndex = 0;
  if (auto set = configureLink(kHostLinkName, options.mtu, kGatewayAddress, &hostIndex); !set) return set.error();
  diverter->hostIndex_ = static_cast<std::uint32_t>(hostIndex);
  // Making these addresses local in the host namespace lets a packet the host kernel receives for
  // them reach sockets there.
  for (const char* local : {kOutsideAddress, kResolverAddress}) {
    if (auto added = netlink::AddAddress(netlink::kLoopbackIndex, local, 32); !added) return added.error();
  }

  // The guest's work runs inside Run, so its failure comes back as text; empty means every step
  // succeeded.
  std::string guestFailure;
  guest.Run([&] {
    auto tun = openTun(kGuestLinkName);
    if (!tun) {
      guestFailure = tun.error().message();
      return;
    }
    // Stored before configuring, so the destructor closes it even if configuration fails.
    diverter->guestFd_ = *tun;
    int guestIndex = 0;
    contracts::Status set = configureLink(kGuestLinkName, options.mtu, kGuestAddress, &guestIndex);
    // The default route via the gateway sends everything not on-link into the guest TUN.
    if (set) set = netlink::AddRoute("0.0.0.0", 0, kGatewayAddress, guestIndex);
    if (!set) guestFailure = "guest: " + set.error().message();
  });
  if (!guestFailure.empty()) return Error(guestFailure);

  // Made last, so the pump starts only once all three descriptors are valid.
  diverter->wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (diverter->wakeFd_ < 0) return Error("eventfd: " + tunErrorText(errno));
  // The raw pointer stays valid because the destructor joins the thread before any member goes.
  diverter->pump_ = std::thread([raw = diverter.get()] { raw->pump(); });
  return diverter;
}

TunDiverter::~TunDiverter() {
  // Joinable only when Create got this far; writing the eventfd makes it readable, which ends
  // pump.
  if (pump_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
    pump_.join();
  }
  // After the join, so no packet is offered while handles close; closing wakes blocked Recv calls.
  core_.CloseAll();
  for (int fd : {hostFd_, guestFd_, wakeFd_}) {
    if (fd >= 0) ::close(fd);
  }
}

void TunDiverter::pump() {
  // 65535 is the largest IPv4 total length, so any packet fits in one read.
  std::vector<std::uint8_t> buffer(65535);
  std::array<pollfd, 3> fds{{{hostFd_, POLLIN, 0}, {guestFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}}};
  for (;;) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake is checked before the links, so packets still pending at shutdown are not read.
    if (fds[2].revents != 0) return;
    // Side 0 is the host link and side 1 the guest's, in the order of fds.
    for (int side = 0; side < 2; ++side) {
      if ((fds[side].revents & POLLIN) == 0) continue;
      // Drain it: a burst from one kernel should not wait for the other's.
      for (;;) {
        const ssize_t length = ::read(fds[side].fd, buffer.data(), buffer.size());
        // Ends on an empty non-blocking link (EAGAIN) as on an error or end of file.
        if (length <= 0) break;
        const std::span<const std::uint8_t> packet(buffer.data(), static_cast<std::size_t>(length));
        if (side == 0) {
          fromHost(packet);
        } else {
          fromGuest(packet);
        }
      }
    }
  }
}

void TunDiverter::fromGuest(std::span<const std::uint8_t> packet) {
  std::array<std::uint8_t, vmgw::kAddressRecordSize> record{};
  vmgw::putAddrUint32(record, vmgw::kAddrIfIdxOffset, hostIndex_);
  vmgw::setAddrInbound(record, true);
  const bool ipv4 = isIpv4(packet);
  const bool inSubnet = ipv4 && (destination(packet) & 0xFFFFFF00u) == kSubnetBits;
  // True when a handle took the packet; reinjecting it is then up to that handle.
  if (core_.Offer(inSubnet ? vmgw::kLayerNetwork : vmgw::kLayerNetworkForward, packet, record)) return;
  if (ipv4 && destination(packet) == kGatewayBits) {
    [[maybe_unused]] const ssize_t written = ::write(hostFd_, packet.data(), packet.size());
    return;
  }
  leaks_.fetch_add(1);
}

void TunDiverter::fromHost(std::span<const std::uint8_t> packet) {
  // The zeroed record leaves the direction bit clear, so host packets are received outbound.
  std::array<std::uint8_t, vmgw::kAddressRecordSize> record{};
  vmgw::putAddrUint32(record, vmgw::kAddrIfIdxOffset, hostIndex_);
  if (core_.Offer(vmgw::kLayerNetwork, packet, record)) return;
  // Written to the guest whatever its destination.
  [[maybe_unused]] const ssize_t written = ::write(guestFd_, packet.data(), packet.size());
}

vmgw::DivertHandle TunDiverter::Open(const std::string& filter, int layer, std::int16_t priority,
                                     std::uint64_t flags, std::uint32_t* systemError) {
  return core_.Open(filter, layer, priority, flags, systemError);
}

bool TunDiverter::Recv(vmgw::DivertHandle handle, std::uint8_t* packet, std::uint32_t packetLength,
                       std::uint8_t* address, std::uint32_t* readLength, std::uint32_t* systemError) {
  return core_.Recv(handle, packet, packetLength, address, readLength, systemError);
}

bool TunDiverter::Send(vmgw::DivertHandle handle, const std::uint8_t* packet, std::uint32_t packetLength,
                       const std::uint8_t* address, std::uint32_t* writeLength, std::uint32_t* systemError) {
  // The handle is checked first, so a closed handle reports an invalid handle even when the other
  // arguments are bad too.
  if (!core_.IsOpen(handle)) {
    if (systemError != nullptr) *systemError = vmgw::standin::kErrorInvalidHandle;
    return false;
  }
  if (packet == nullptr || packetLength == 0 || address == nullptr) {
    if (systemError != nullptr) *systemError = vmgw::standin::kErrorInvalidParameter;
    return false;
  }
  const std::span<const std::uint8_t> sent(packet, packetLength);
  // Reads the direction from the caller's record, which must hold at least kAddressRecordSize
  // bytes.
  const bool inbound = vmgw::addrInbound(std::span<const std::uint8_t>(address, vmgw::kAddressRecordSize));
  // The gateway's host forwards on its host-only adapter: an inbound packet for a guest (the
  // gateway's resets) goes back out to it. This host kernel does not forward, and would drop it.
  const bool forwarded = inbound && isIpv4(sent) && (destination(sent) & 0xFFFFFF00u) == kSubnetBits &&
                         destination(sent) != kGatewayBits;
  const ssize_t written = ::write(inbound && !forwarded ? hostFd_ : guestFd_, packet, packetLength);
  if (written < 0) {
    // The kernel refused the packet (malformed, or larger than the link takes).
    if (systemError != nullptr) *systemError = vmgw::standin::kErrorInvalidParameter;
    return false;
  }
  // The length is what the kernel accepted for the packet.
  if (writeLength != nullptr) *writeLength = static_cast<std::uint32_t>(written);
  return true;
}

bool TunDiverter::Close(vmgw::DivertHandle handle) { return core_.Close(handle); }

bool TunDiverter::CalcChecksums(std::uint8_t* packet, std::uint32_t packetLength, std::uint64_t flags) {
  return core_.CalcChecksums(packet, packetLength, flags);
}

}  // namespace talvex::test

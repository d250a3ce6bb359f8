// The relay's connect verdict and the driver's socket-address layout.
#include "dataplane/detail/connect_decision.hpp"

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>

#include "dataplane/sockaddr.hpp"

namespace talvex::dataplane {

// The family is stored low byte first, so bytes {2, 0} give family 2.
std::uint16_t socketFamily(const nfapi::SocketAddress& address) noexcept {
  return static_cast<std::uint16_t>(address.bytes[0] | (address.bytes[1] << 8));
}

// The port is stored high byte first, so bytes 2 and 3 of {0x01, 0xBB} give 443.
std::uint16_t socketPort(const nfapi::SocketAddress& address) noexcept {
  return static_cast<std::uint16_t>((address.bytes[2] << 8) | address.bytes[3]);
}

// The IPv4 address is read from bytes 4 to 7 and the IPv6 one from bytes 8 to 23; any other family
// leaves ip empty but still sets the port.
SocketTarget decodeSockaddr(const nfapi::SocketAddress& address) {
  SocketTarget target;
  target.port = socketPort(address);
  const std::uint16_t family = socketFamily(address);
  if (family == nfapi::kFamilyInet) {
    target.ip.assign(address.bytes + 4, address.bytes + 8);
  } else if (family == nfapi::kFamilyInet6) {
    target.ip.assign(address.bytes + 8, address.bytes + 24);
  }
  return target;
}

// The blocked flag counts only for processes outside the policy, because inPolicy is tested first.
ConnectVerdict decideConnect(const nfapi::ConnectionRecord& record, bool inPolicy, bool blocked) {
  if (!inPolicy) {
    return {blocked ? ConnectAction::kBlock : ConnectAction::kAllow, {}};
  }
  // IPv6 passthrough follows the record's own family, before the remote address's stored family is
  // even read.
  if (record.addressFamily == nfapi::kFamilyInet6) {
    return {ConnectAction::kAllow, {}};
  }
  const std::uint16_t family = socketFamily(record.remoteAddress);
  if (family != nfapi::kFamilyInet && family != nfapi::kFamilyInet6) {
    return {ConnectAction::kBlock, {}};
  }
  SocketTarget target = decodeSockaddr(record.remoteAddress);
  if (shouldBypassTarget(std::as_bytes(std::span(target.ip)), target.port)) {
    return {ConnectAction::kAllow, {}};
  }
  // Only this verdict carries a target; every other one leaves it empty.
  return {ConnectAction::kRedirect, std::move(target)};
}

void writeLoopbackSockaddr(nfapi::SocketAddress& address, std::uint16_t port) noexcept {
  std::fill(std::begin(address.bytes), std::end(address.bytes), std::uint8_t{0});
  address.bytes[0] = static_cast<std::uint8_t>(nfapi::kFamilyInet & 0xFF);
  address.bytes[1] = static_cast<std::uint8_t>(nfapi::kFamilyInet >> 8);
  address.bytes[2] = static_cast<std::uint8_t>(port >> 8);
  address.bytes[3] = static_cast<std::uint8_t>(port & 0xFF);
  address.bytes[4] = 127;
  address.bytes[7] = 1;
}

}  // namespace talvex::dataplane

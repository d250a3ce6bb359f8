// The per-packet decision and the injections it makes.
#include <string>

#include "contracts/format.hpp"
#include "crash/crash.hpp"
#include "crash/sites.hpp"
#include "vmgw/address_record.hpp"
#include "vmgw/dns_upstream.hpp"
#include "vmgw/errors.hpp"
#include "vmgw/gateway.hpp"

namespace talvex::vmgw {
namespace {

// Shorter address records are sent on unchanged; only full records have their fields rewritten.
bool hasFullRecord(std::span<const std::uint8_t> addr) { return addr.size() >= kAddressRecordSize; }

}  // namespace

void Gateway::safePacket(int layer, std::span<std::uint8_t> packet, std::span<std::uint8_t> addr) {
  crash::Handle(crash::kSiteVmgwOnPacket, [&] { onPacket(layer, packet, addr); });
}

void Gateway::onPacket(int layer, std::span<std::uint8_t> packet, std::span<std::uint8_t> addr) {
  // Non-IPv4 packets, later fragments and other protocols are sent on as they are.
  const ParsedIPv4 ip = parseIPv4(packet);
  // Fragments after the first carry no ports: they pass, as does every protocol but TCP and UDP.
  if (!ip.ok || ip.fragOff != 0 || (ip.proto != kProtoTCP && ip.proto != kProtoUDP)) {
    reinject(packet, addr);
    return;
  }
  // Packets from the gateway are replies from a listener or the gateway's own traffic; they take
  // the reverse path.
  const bool fromGateway = ip.src == gwIP;
  if (layer == kLayerNetworkForward) {
    (fromGateway ? diag.fwdOut : diag.fwdIn).fetch_add(1, std::memory_order_relaxed);
  }
  if (fromGateway) {
    handleReply(ip, packet, addr);
    return;
  }
  if (!inSubnet(ip.src)) {
    reinject(packet, addr);
    return;
  }
  if (inSubnet(ip.dst) && ip.dst != gwIP) {  // guest to guest
    reinject(packet, addr);
    return;
  }
  // Safe only here: the packet is known to be TCP or UDP.
  const std::uint16_t srcPort = l4SrcPort(packet, ip.hl);
  const std::uint16_t dstPort = l4DstPort(packet, ip.hl);
  if (ip.dst == gwIP && ((ip.proto == kProtoTCP && dstPort == tcpPort) ||
                         (ip.proto == kProtoUDP && dstPort == dnsPort))) {
    reinject(packet, addr);  // already addressed to a listener
    return;
  }

  diag.vmOut.fetch_add(1, std::memory_order_relaxed);
  const std::string srcText = ipv4Text(ip.src);
  // A null table still lets SYNs through unrecorded, but then every mid-flow segment gets a reset.
  const std::shared_ptr<natTable> table = currentNAT();
  if (ip.proto == kProtoTCP) {
    // Unrouted TCP is dropped, not sent on, so a guest cannot reach the destination directly.
    if (!hasRouteFor(srcText)) {
      diag.tcpNoNode.fetch_add(1, std::memory_order_relaxed);
      // A guest retrying an unrouted connection would fill the log: one line per flow.
      if (firstNoNode(ip.src, ip.dst, dstPort)) {
        log(contracts::Format(kTcpNoNodeFormat, srcText, ipv4Text(ip.dst), dstPort));
      }
      return;
    }
    const std::optional<std::uint8_t> flags = tcpFlags(packet, ip.hl);
    // `seen` is left empty because put and replaceIfPresent stamp it.
    const natValue redirect{gwIP, static_cast<std::uint16_t>(tcpPort), ip.dst, dstPort, {}};
    // When the flags cannot be read, or SYN or RST is set, the entry is stored or overwritten;
    // other segments must already have one.
    if (flags && (*flags & (kTCPFlagSYN | kTCPFlagRST)) == 0) {
      // A mid-flow segment of a flow this run never saw (as after a restart) is answered with a
      // reset and dropped.
      if (!(table && table->replaceIfPresent(kProtoTCP, ip.src, srcPort, redirect))) {
        sendTCPReset(packet, addr, ip);
        return;
      }
    } else if (table) {
      table->put(kProtoTCP, ip.src, srcPort, redirect);
    }
    // Checksums are recomputed in sendRedirect after these rewrites.
    setIPv4Dst(packet, gwIP);
    setL4DstPort(packet, ip.hl, static_cast<std::uint16_t>(tcpPort));
    diag.tcpRedirect.fetch_add(1, std::memory_order_relaxed);
    sendRedirect(packet, addr);
    return;
  }
  // Only DNS leaves the guest over UDP; anything else is dropped and counted.
  if (dstPort != kDNSPort) {
    diag.udpDropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (table) {
    // The reply side is the guest's chosen resolver and kDNSPort, so the answer appears to come
    // from where the query was sent.
    table->put(kProtoUDP, ip.src, srcPort,
               natValue{gwIP, static_cast<std::uint16_t>(dnsPort), ip.dst, kDNSPort, {}});
  }
  setIPv4Dst(packet, gwIP);
  setL4DstPort(packet, ip.hl, static_cast<std::uint16_t>(dnsPort));
  diag.dnsQuery.fetch_add(1, std::memory_order_relaxed);
  sendRedirect(packet, addr);
}

void Gateway::handleReply(const ParsedIPv4& ip, std::span<std::uint8_t> packet, std::span<std::uint8_t> addr) {
  const std::uint16_t srcPort = l4SrcPort(packet, ip.hl);
  // Only a reply whose source port is a listener's is looked up; anything else from the gateway is
  // sent on untouched.
  const bool tcpListener = ip.proto == kProtoTCP && srcPort == tcpPort;
  const bool dnsListener = ip.proto == kProtoUDP && srcPort == dnsPort;
  const std::shared_ptr<natTable> table = tcpListener || dnsListener ? currentNAT() : nullptr;
  const std::optional<natValue> entry =
      table ? table->get(ip.proto, ip.dst, l4DstPort(packet, ip.hl)) : std::nullopt;
  if (!entry) {
    reinject(packet, addr);
    return;
  }
  // Reverse NAT: the guest sees the reply come from the address and port it asked for.
  setIPv4Src(packet, entry->replyIP);
  setL4SrcPort(packet, ip.hl, entry->replyPort);
  (tcpListener ? diag.tcpReply : diag.dnsReply).fetch_add(1, std::memory_order_relaxed);
  sendReply(packet, addr);
}

void Gateway::sendRedirect(std::span<std::uint8_t> packet, std::span<std::uint8_t> addr) {
  if (!api.bound()) {
    diag.redirFail.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // Checksums must be recomputed after the rewrite and before sending.
  api.calcChecksums(packet);
  if (hasFullRecord(addr)) {
    forceInbound(addr);
    // A zero ifIdx leaves the record's interface index as it came.
    if (ifIdx != 0) putAddrUint32(addr, kAddrIfIdxOffset, ifIdx);
  }
  const contracts::Status sent = api.sendPacket(handle.load(), packet, addr);
  if (!sent) {
    diag.redirFail.fetch_add(1, std::memory_order_relaxed);
    log(std::string(kRedirectFailedPrefix) + sent.error().message());
    return;
  }
  diag.redirOK.fetch_add(1, std::memory_order_relaxed);
}

void Gateway::sendReply(std::span<std::uint8_t> packet, std::span<std::uint8_t> addr) {
  if (!api.bound()) {
    diag.replyFail.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  api.calcChecksums(packet);
  // Only full records have the loopback flag cleared.
  if (hasFullRecord(addr)) clearAddrLoopback(addr);
  const contracts::Status sent = api.sendPacket(handle.load(), packet, addr);
  if (!sent) {
    diag.replyFail.fetch_add(1, std::memory_order_relaxed);
    log(std::string(kReplyFailedPrefix) + sent.error().message());
    return;
  }
  diag.replyOK.fetch_add(1, std::memory_order_relaxed);
}

void Gateway::reinject(std::span<const std::uint8_t> packet, std::span<std::uint8_t> addr) {
  // An unbound handle drops the packet silently and counts nothing.
  if (!api.bound()) return;
  if (hasFullRecord(addr)) clearAddrLoopback(addr);
  // Forward-layer packets go on through the network-layer handle too; the outcome is nobody's.
  (void)api.sendPacket(handle.load(), packet, addr);
}

void Gateway::sendTCPReset(std::span<const std::uint8_t> segment, std::span<std::uint8_t> addr,
                           const ParsedIPv4& ip) {
  if (!api.bound()) return;
  TCPReset reset = buildTCPReset(segment, ip);
  // An empty reset, size 0, sends nothing; a sent one counts under the reply counters.
  if (reset.size == 0) return;
  api.calcChecksums(reset.packet());
  if (hasFullRecord(addr)) clearAddrLoopback(addr);
  if (api.sendPacket(handle.load(), reset.packet(), addr)) {
    diag.replyOK.fetch_add(1, std::memory_order_relaxed);
  } else {
    diag.replyFail.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace talvex::vmgw

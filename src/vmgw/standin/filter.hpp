// Filter: the part of WinDivert 1.4's filter language the gateway's filters use, parsed once and
// matched against each packet. Fields: `ip`, `tcp`, `udp`, `ip.SrcAddr`, `ip.DstAddr`,
// `ip.Protocol`, `tcp.SrcPort`, `tcp.DstPort`, `udp.SrcPort`, `udp.DstPort`; values in decimal, an
// address also dotted; comparisons == != < <= > >=; `and`, `or` (and binds tighter) and
// parentheses. Keywords and field names are read without regard to case, as WinDivert does.
// Anything else is refused, naming the offset where the text stops making sense.
//
// As in WinDivert, a test of a field the packet does not carry is false whatever the comparison:
// `tcp.SrcPort != 80` is false for a UDP packet and every `ip` test is false for a packet that is
// not IPv4.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "contracts/result.hpp"

namespace talvex::vmgw::standin {

// What a filter reads from one packet (a raw IPv4 or IPv6 packet, as the network layers carry it).
struct PacketFields {
  bool ipv4 = false;           // a whole IPv4 header is here
  bool tcp = false;            // a TCP header is here: not a later fragment, long enough
  bool udp = false;            // the same for UDP
  std::uint8_t protocol = 0;   // IPv4 only
  std::uint32_t srcAddr = 0;   // IPv4 only, first octet highest
  std::uint32_t dstAddr = 0;
  std::uint16_t srcPort = 0;   // TCP or UDP only
  std::uint16_t dstPort = 0;
};

PacketFields ReadPacketFields(std::span<const std::uint8_t> packet);

// Immutable once parsed; Matches may be called from any number of threads.
class Filter {
 public:
  // Refusals carry kCodeFilterSyntax and, as detail, the offset in `text` they name.
  static contracts::Result<Filter> Parse(std::string_view text);

  bool Matches(std::span<const std::uint8_t> packet) const { return Matches(ReadPacketFields(packet)); }
  bool Matches(const PacketFields& fields) const;

  enum class Field : std::uint8_t { Ip, Tcp, Udp, IpSrcAddr, IpDstAddr, IpProtocol, TcpSrcPort, TcpDstPort,
                                    UdpSrcPort, UdpDstPort };
  enum class Op : std::uint8_t { Present, Eq, Ne, Lt, Le, Gt, Ge };
  // One node of the parsed expression; `left` and `right` index nodes_ for And and Or.
  struct Node {
    enum class Kind : std::uint8_t { Test, And, Or } kind = Kind::Test;
    Field field = Field::Ip;
    Op op = Op::Present;
    std::uint32_t value = 0;
    std::uint32_t left = 0;
    std::uint32_t right = 0;
  };

 private:
  friend class FilterParser;
  explicit Filter(std::vector<Node> nodes) : nodes_(std::move(nodes)) {}
  bool eval(std::uint32_t index, const PacketFields& fields) const;

  std::vector<Node> nodes_;  // the root is the last node
};

}  // namespace talvex::vmgw::standin

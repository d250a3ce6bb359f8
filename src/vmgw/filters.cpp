/*
 * Parses the VM subnet's first three octets from text and builds the filter strings the diversion
 * handles are opened with. parseSubnetPrefix yields the SubnetPrefix that every other function
 * takes. networkFilter writes it back as dotted text. forwardFilter and dropFilter instead compare
 * addresses with the numeric bounds that subnetBounds derives from it.
 */
#include "vmgw/filters.hpp"

#include "contracts/format.hpp"

namespace talvex::vmgw {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Accepts only ASCII digits with a value of at most 255, and leading zeros are allowed. The check
// inside the loop stops a long run of digits from overflowing: "0000255" gives 255, while "256"
// fails at its last digit.
std::optional<std::uint8_t> subnetOctet(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

std::string prefixText(const SubnetPrefix& prefix) {
  return contracts::Format("%d.%d.%d", prefix[0], prefix[1], prefix[2]);
}

}  // namespace

std::optional<SubnetPrefix> parseSubnetPrefix(std::string_view subnet) {
  std::string_view rest = trimBlanks(subnet);
  SubnetPrefix prefix{};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = rest.find('.');
    // Only the third part may lack a following dot.
    if (dot == std::string_view::npos && i < 2) return std::nullopt;
    const std::optional<std::uint8_t> octet = subnetOctet(rest.substr(0, dot));
    if (!octet) return std::nullopt;
    prefix[i] = *octet;
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  }
  return prefix;
}

// Example: 192.168.56 gives low 0xC0A83800 (3232249856) and high 0xC0A838FF.
std::pair<std::uint32_t, std::uint32_t> subnetBounds(const SubnetPrefix& prefix) {
  const std::uint32_t low =
      std::uint32_t{prefix[0]} << 24 | std::uint32_t{prefix[1]} << 16 | std::uint32_t{prefix[2]} << 8;
  return {low, low | 0xFFu};
}

// The first branch matches guests' TCP and UDP whose source is any subnet address but the
// gateway's. The second matches packets from the gateway to a guest sent from the TCP listener's
// or the DNS listener's port.
std::string networkFilter(const SubnetPrefix& prefix, const IPv4& gwIP, int tcpPort, int dnsPort) {
  const std::string net = prefixText(prefix);
  const std::string gw = ipv4Text(gwIP);
  return contracts::Format(
      "((tcp or udp) and ip.SrcAddr >= %s.0 and ip.SrcAddr <= %s.255 and ip.SrcAddr != %s) or (ip.SrcAddr == %s "
      "and ip.DstAddr >= %s.0 and ip.DstAddr <= %s.255 and ((tcp and tcp.SrcPort == %d) or (udp and udp.SrcPort "
      "== %d)))",
      net, net, gw, gw, net, net, tcpPort, dnsPort);
}

std::string forwardFilter(const SubnetPrefix& prefix, const IPv4& gwIP) {
  const auto [low, high] = subnetBounds(prefix);
  return contracts::Format(
      "ip and (tcp or udp) and ip.SrcAddr >= %d and ip.SrcAddr <= %d and ip.SrcAddr != %s and (ip.DstAddr < %d or "
      "ip.DstAddr > %d)",
      low, high, ipv4Text(gwIP), low, high);
}

// Protocols 6 and 17 are TCP and UDP. They are left out when the forward handle is open, because
// that handle already matches them with the same address test.
std::string dropFilter(const SubnetPrefix& prefix, const IPv4& gwIP, bool haveForwardHandle) {
  const auto [low, high] = subnetBounds(prefix);
  const std::string_view head = haveForwardHandle ? "ip and ip.Protocol != 6 and ip.Protocol != 17" : "ip";
  return contracts::Format(
      "%s and ip.SrcAddr >= %d and ip.SrcAddr <= %d and ip.SrcAddr != %s and (ip.DstAddr < %d or ip.DstAddr > %d)",
      head, low, high, ipv4Text(gwIP), low, high);
}

}  // namespace talvex::vmgw

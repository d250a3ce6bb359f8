// The DNS proxy's servers, their time limits and its own query ID.
#include "vmgw/dns_upstream.hpp"

#include <algorithm>

namespace talvex::vmgw {

upstreamQuery makeUpstreamQuery(std::span<const std::uint8_t> guestQuery, std::uint16_t ownID) {
  // The guest's own ID is left out here; takeUpstreamAnswer puts it back into the answer.
  return upstreamQuery{withDNSID(guestQuery, ownID), ownID};
}

std::optional<DNSBytes> takeUpstreamAnswer(std::span<const std::uint8_t> guestQuery, const upstreamQuery& sent,
                                           std::span<const std::uint8_t> answer) {
  // The ID check runs first and needs the 12-byte header that the length check guarantees.
  if (answer.size() < kDNSHeaderSize || dnsID(answer) != sent.id) return std::nullopt;
  if (!sameDNSQuestion(answer, guestQuery)) return std::nullopt;
  // The guest's ID goes back in, so the guest sees the ID it sent.
  return withDNSID(answer, dnsID(guestQuery));
}

std::optional<std::chrono::milliseconds> directTryLimit(std::chrono::milliseconds left) {
  // With 3000 ms left the limit is 2500 ms; with 1000 ms it is 1000 ms; with 200 ms or less there
  // is none.
  if (left <= kDirectLeftMin) return std::nullopt;
  return std::min(left, kDirectTryMax);
}

std::optional<std::chrono::milliseconds> remoteTryLimit(std::chrono::milliseconds left) {
  // No cap applies here: a node try may use all that is left, and exactly 300 ms gives none.
  if (left <= kRemoteLeftMin) return std::nullopt;
  return left;
}

std::vector<std::string> remoteServers(std::optional<IPv4> guestChosen, std::span<const std::string> remote) {
  std::vector<std::string> servers;
  if (guestChosen && isPublicIPv4(*guestChosen)) servers.push_back(ipv4Text(*guestChosen));
  servers.insert(servers.end(), remote.begin(), remote.end());
  return servers;
}

std::string upstreamAddress(std::string_view server) {
  std::string address;
  if (server.find(':') != std::string_view::npos) {
    address.append("[").append(server).append("]");
  } else {
    address.append(server);
  }
  return address + ":53";
}

}  // namespace talvex::vmgw

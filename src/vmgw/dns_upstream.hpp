// How the DNS proxy asks servers on a guest's behalf: which servers, in which order, with what
// time limit each, and the gateway's own query ID. The cache serves every guest, so an answer is
// taken only when it carries the ID we chose (never the guest's, which another guest could guess)
// and asks the question the guest asked; the guest's ID goes back into it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vmgw/dns_message.hpp"
#include "vmgw/ipv4_packet.hpp"

namespace talvex::vmgw {

// Built-in resolvers, each list in its fixed order: the direct ones asked over UDP from the host,
// the remote ones asked over TCP through the guest's node. The gateway takes them as options.
inline constexpr std::array<std::string_view, 3> kDirectResolvers = {"223.5.5.5", "119.29.29.29", "114.114.114.114"};
inline constexpr std::array<std::string_view, 2> kRemoteResolvers = {"8.8.8.8", "1.1.1.1"};
// The public web host whose address the readiness probe asks for.
inline constexpr std::string_view kProbeHost = "www.microsoft.com";

inline constexpr std::chrono::milliseconds kDNSBudget{5000};        // per query, all servers together
inline constexpr std::chrono::milliseconds kDirectTryMax{2500};     // one direct exchange at most
inline constexpr std::chrono::milliseconds kDirectLeftMin{200};     // less left: no further direct try
inline constexpr std::chrono::milliseconds kRemoteLeftMin{300};     // less left: no further node try
inline constexpr std::uint16_t kDNSPort = 53;

// The query as it goes upstream: the guest's with our own ID.
struct upstreamQuery {
  DNSBytes bytes;
  std::uint16_t id = 0;
};

// `ownID` comes from the secure random source, one per exchange.
upstreamQuery makeUpstreamQuery(std::span<const std::uint8_t> guestQuery, std::uint16_t ownID);
// The answer for the guest, with the guest's ID: none unless it holds at least 12 bytes, carries
// `sent.id` and asks the same question as the guest's query.
std::optional<DNSBytes> takeUpstreamAnswer(std::span<const std::uint8_t> guestQuery, const upstreamQuery& sent,
                                           std::span<const std::uint8_t> answer);

// The time limit of the next direct exchange with `left` of the budget: none at 200 ms or less,
// else `left` but at most 2.5 s.
std::optional<std::chrono::milliseconds> directTryLimit(std::chrono::milliseconds left);
// The same through the node: none at 300 ms or less, else `left`.
std::optional<std::chrono::milliseconds> remoteTryLimit(std::chrono::milliseconds left);

// The servers asked through the node: the one the guest chose (the NAT entry's destination) first
// when it is a public IPv4 address, then the remote resolvers in order.
std::vector<std::string> remoteServers(std::optional<IPv4> guestChosen, std::span<const std::string> remote);

// "server:53", with a server text holding a colon put in square brackets first.
std::string upstreamAddress(std::string_view server);

}  // namespace talvex::vmgw

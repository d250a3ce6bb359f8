// DNS messages as the gateway's DNS proxy and readiness probe read and make them (RFC 1035 header,
// multi-byte fields big-endian): the question, the QTYPE, the first A record of an answer, the
// answers the proxy makes itself, the DNS-over-TCP length frame and the address test of a guest's
// chosen server. Every function takes the message as it came and reads nothing beyond its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/result.hpp"
#include "vmgw/ipv4_packet.hpp"

namespace talvex::vmgw {

using DNSBytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kDNSHeaderSize = 12;
inline constexpr std::uint16_t kDNSTypeA = 1;
inline constexpr std::uint16_t kDNSTypeAAAA = 28;
// A datagram can be 65,507 bytes long; a shorter read would cut EDNS answers (and the cache would
// serve the cut copy to every guest).
inline constexpr std::size_t kDNSDatagramMax = 65535;
// What an answer over TCP through the node may announce.
inline constexpr std::size_t kDNSTCPAnswerMin = 12;
inline constexpr std::size_t kDNSTCPAnswerMax = 4096;
// A NAT-redirected answer leaves on the 1,500-byte host-only link: IPv4 and UDP headers take 28.
// A longer one would go in fragments that still carry the gateway's address after the first, which
// the guest never reassembles.
inline constexpr std::size_t kNATPathAnswerMax = 1472;

// The end of the name that starts at `pos`: just after its zero byte, or two bytes after a
// compression pointer (a byte of 192 or more). None when the name runs past the message's end.
std::optional<std::size_t> skipDNSName(std::span<const std::uint8_t> msg, std::size_t pos);

// From byte 12, labels are stepped over until a zero byte or the end; the two bytes after the zero
// byte, when present, else 0. No compression pointer is followed: a query carries none.
std::uint16_t dnsQType(std::span<const std::uint8_t> msg);

// The address of the first A record (TYPE 1, RDLENGTH 4) among the answer's ANCOUNT records, after
// its QDCOUNT questions; records of other types (a CNAME first) are stepped over.
std::optional<IPv4> firstARecord(std::span<const std::uint8_t> answer);

// Bytes 0-1.
std::uint16_t dnsID(std::span<const std::uint8_t> msg);
// A copy with bytes 0-1 set to `id`; a message shorter than 2 bytes is copied as it is.
DNSBytes withDNSID(std::span<const std::uint8_t> msg, std::uint16_t id);

// The question section: the QDCOUNT questions (name, QTYPE, QCLASS) from byte 12. None when the
// message is shorter than its header or a question runs past its end.
std::optional<std::span<const std::uint8_t>> dnsQuestion(std::span<const std::uint8_t> msg);
// Both messages hold questions, the same number of them, with the same names (letters compared
// without regard to case, as names are) and the same QTYPE and QCLASS.
bool sameDNSQuestion(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// The AAAA answer without records: a copy of the query with QR set, byte 3 = (byte 3 & 0xF0) | 0x80
// and ANCOUNT, NSCOUNT, ARCOUNT 0. The query holds at least 12 bytes.
DNSBytes dnsEmptyAnswer(std::span<const std::uint8_t> query);
// SERVFAIL: a copy of the query with QR set, byte 3 = (byte 3 & 0xF0) | 2 and the three counts 0.
// The query holds at least 12 bytes.
DNSBytes dnsServFail(std::span<const std::uint8_t> query);
// What a NAT-redirected guest gets for an answer longer than kNATPathAnswerMax: the answer's header
// with TC set and the three counts 0, then the query's question (which the answer's equals), so the
// guest asks again over TCP. Shorter answers come back as they are. The query holds at least 12
// bytes; a query whose question cannot be read leaves QDCOUNT 0 and the header alone.
DNSBytes forNATPath(std::span<const std::uint8_t> query, std::span<const std::uint8_t> answer);

// The cache key: the bytes from offset 12 to the end (question and any further sections), with
// ASCII letters in lower case.
std::string dnsCacheKey(std::span<const std::uint8_t> query);

// The query as one DNS-over-TCP write: its length in two bytes, big-endian, then the query. The
// query holds at most 65,535 bytes.
DNSBytes frameDNSOverTCP(std::span<const std::uint8_t> query);
// The announced length of an answer over TCP, refused below 12 or above 4096 with
// "DNS over TCP 应答长度异常: %d".
contracts::Result<std::size_t> dnsTCPAnswerLength(std::uint8_t high, std::uint8_t low);

// A query for the A record of `name`: ID `id`, flags 0x0100 (recursion desired), QDCOUNT 1, one
// length-prefixed label per dot-separated part, QTYPE 1, QCLASS 1. The parts are not checked.
DNSBytes buildDNSQuery(std::string_view name, std::uint16_t id);

// False unless IPv4 (four-byte or IPv4-mapped); false for 0/8, 10/8, 127/8, 224 and above,
// 172.16/12, 192.168/16, 169.254/16 and 100.64/10; true otherwise.
bool isPublicIPv4(std::span<const std::uint8_t> address);

}  // namespace talvex::vmgw

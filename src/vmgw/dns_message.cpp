// DNS messages: reading the question and records, and the answers the proxy makes itself.
#include "vmgw/dns_message.hpp"

#include <iterator>

#include "contracts/format.hpp"
#include "vmgw/errors.hpp"

namespace talvex::vmgw {
namespace {

constexpr std::uint8_t kDNSFlagQR = 0x80;  // byte 2
constexpr std::uint8_t kDNSFlagTC = 0x02;  // byte 2
constexpr std::uint8_t kDNSFlagRA = 0x80;  // byte 3
// RCODE sits in the low four bits of byte 3, where madeAnswer ORs it in.
constexpr std::uint8_t kDNSRcodeServFail = 2;
constexpr std::uint8_t kDNSPointerMin = 192;

// Big-endian; the caller must already know that bytes pos and pos + 1 exist.
std::uint16_t readU16(std::span<const std::uint8_t> msg, std::size_t pos) {
  return static_cast<std::uint16_t>((msg[pos] << 8) | msg[pos + 1]);
}

void writeU16(DNSBytes& msg, std::size_t pos, std::uint16_t value) {
  msg[pos] = static_cast<std::uint8_t>(value >> 8);
  msg[pos + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

// Only 'A' to 'Z' are folded; other bytes, including those of 0x80 and above, pass unchanged.
std::uint8_t lowerASCII(std::uint8_t c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<std::uint8_t>(c + ('a' - 'A')) : c;
}

// A copy of the query with QR set, the low four bits of byte 3 replaced and the record counts 0.
DNSBytes madeAnswer(std::span<const std::uint8_t> query, std::uint8_t byte3Or) {
  // Bytes 2 to 11 are written unchecked, so the query must hold at least 12 bytes.
  DNSBytes out(query.begin(), query.end());
  out[2] |= kDNSFlagQR;
  // The low four bits are cleared before byte3Or is ORed in. A query byte 3 of 0x20 gives 0xA0 for
  // dnsEmptyAnswer (0x80 set, RCODE 0) and 0x22 for dnsServFail.
  out[3] = static_cast<std::uint8_t>((out[3] & 0xF0) | byte3Or);
  // Bytes 6 to 11 are ANCOUNT, NSCOUNT and ARCOUNT; QDCOUNT at bytes 4 and 5 is kept, so the
  // answer still announces the query's questions.
  for (std::size_t pos = 6; pos < kDNSHeaderSize; ++pos) out[pos] = 0;
  return out;
}

// The end of `count` questions from `pos`, each a name and four bytes.
std::optional<std::size_t> skipQuestions(std::span<const std::uint8_t> msg, std::size_t pos, std::uint16_t count) {
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::optional<std::size_t> end = skipDNSName(msg, pos);
    // skipDNSName never returns more than msg.size(), so the subtraction cannot wrap. Fewer than
    // four bytes left for QTYPE and QCLASS fails the whole walk.
    if (!end || msg.size() - *end < 4) return std::nullopt;
    pos = *end + 4;
  }
  return pos;
}

// Two names, each ending at its zero byte or pointer, equal label by label with letters folded.
bool sameName(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  // The two slices arrive cut at the same bounds, so label length bytes sit at the same offsets in
  // both.
  if (a.size() != b.size()) return false;
  std::size_t pos = 0;
  while (pos < a.size()) {
    const std::uint8_t length = a[pos];
    if (length != b[pos]) return false;
    // The zero byte must also be the slice's last byte; anything after it makes the names differ.
    if (length == 0) return pos + 1 == a.size();
    // Pointers are compared byte for byte and not followed, so the same name compressed to
    // different offsets counts as different.
    if (length >= kDNSPointerMin) return pos + 2 == a.size() && a[pos + 1] == b[pos + 1];
    for (std::size_t i = pos + 1; i <= pos + length; ++i) {
      if (lowerASCII(a[i]) != lowerASCII(b[i])) return false;
    }
    pos += 1 + static_cast<std::size_t>(length);
  }
  // A slice used up without a zero byte or a pointer is not a whole name.
  return false;
}

}  // namespace

std::optional<std::size_t> skipDNSName(std::span<const std::uint8_t> msg, std::size_t pos) {
  while (pos < msg.size()) {
    const std::uint8_t length = msg[pos];
    if (length == 0) return pos + 1;
    // A pointer needs both of its bytes inside the message; its target is not checked.
    if (length >= kDNSPointerMin) {
      if (msg.size() - pos < 2) return std::nullopt;
      return pos + 2;
    }
    // The position steps over the length byte and the label. At pos 12, "3www3foo0" moves to 16,
    // then 20, and returns 21. A label running past the end leaves the loop and gives none.
    pos += 1 + static_cast<std::size_t>(length);
  }
  return std::nullopt;
}

std::uint16_t dnsQType(std::span<const std::uint8_t> msg) {
  std::size_t pos = kDNSHeaderSize;
  while (pos < msg.size() && msg[pos] != 0) pos += 1 + static_cast<std::size_t>(msg[pos]);
  // The zero byte and both QTYPE bytes must fit, hence at least 3 bytes from pos. A name ending at
  // byte 20 has its QTYPE at 21 and 22.
  if (pos >= msg.size() || msg.size() - pos < 3) return 0;
  return readU16(msg, pos + 1);
}

std::optional<IPv4> firstARecord(std::span<const std::uint8_t> answer) {
  if (answer.size() < kDNSHeaderSize) return std::nullopt;
  // Bytes 4 and 5 are QDCOUNT; every question is stepped over before any record is read.
  const std::optional<std::size_t> afterQuestions = skipQuestions(answer, kDNSHeaderSize, readU16(answer, 4));
  if (!afterQuestions) return std::nullopt;
  std::size_t pos = *afterQuestions;
  // Bytes 6 and 7 are ANCOUNT; the authority and additional sections are never read.
  const std::uint16_t records = readU16(answer, 6);
  for (std::uint16_t i = 0; i < records; ++i) {
    const std::optional<std::size_t> afterName = skipDNSName(answer, pos);
    // TYPE (2), CLASS (2), TTL (4) and RDLENGTH (2) must all follow the owner name.
    if (!afterName || answer.size() - *afterName < 10) return std::nullopt;
    const std::size_t fixed = *afterName;  // TYPE, CLASS, TTL, RDLENGTH
    const std::uint16_t type = readU16(answer, fixed);
    const std::size_t dataLength = readU16(answer, fixed + 8);
    const std::size_t data = fixed + 10;
    // data is at most answer.size(), because 10 bytes were checked above, so the subtraction
    // cannot wrap.
    if (answer.size() - data < dataLength) return std::nullopt;
    // An A record whose RDLENGTH is not 4 is stepped over like any other type.
    if (type == kDNSTypeA && dataLength == 4) {
      return IPv4{answer[data], answer[data + 1], answer[data + 2], answer[data + 3]};
    }
    pos = data + dataLength;
  }
  return std::nullopt;
}

std::uint16_t dnsID(std::span<const std::uint8_t> msg) {
  return msg.size() < 2 ? 0 : readU16(msg, 0);
}

DNSBytes withDNSID(std::span<const std::uint8_t> msg, std::uint16_t id) {
  DNSBytes out(msg.begin(), msg.end());
  if (out.size() >= 2) writeU16(out, 0, id);
  return out;
}

std::optional<std::span<const std::uint8_t>> dnsQuestion(std::span<const std::uint8_t> msg) {
  if (msg.size() < kDNSHeaderSize) return std::nullopt;
  const std::optional<std::size_t> end = skipQuestions(msg, kDNSHeaderSize, readU16(msg, 4));
  if (!end) return std::nullopt;
  // The span points into msg and is not a copy. QDCOUNT 0 gives an empty span.
  return msg.subspan(kDNSHeaderSize, *end - kDNSHeaderSize);
}

bool sameDNSQuestion(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const auto qa = dnsQuestion(a);
  const auto qb = dnsQuestion(b);
  // QDCOUNT is compared as well as the byte length. Both reads of bytes 4 and 5 are within bounds
  // because dnsQuestion succeeded.
  if (!qa || !qb || readU16(a, 4) != readU16(b, 4) || qa->size() != qb->size()) return false;
  std::size_t pos = 0;
  while (pos < qa->size()) {
    // qb's name is cut at the same bounds as qa's; sameName then rejects it if its labels do not
    // line up.
    const std::size_t nameEnd = *skipDNSName(*qa, pos);  // both were stepped over just now
    if (!sameName(qa->subspan(pos, nameEnd - pos), qb->subspan(pos, nameEnd - pos))) return false;
    // QTYPE and QCLASS must match exactly, without case folding.
    for (std::size_t i = nameEnd; i < nameEnd + 4; ++i) {
      if ((*qa)[i] != (*qb)[i]) return false;
    }
    pos = nameEnd + 4;
  }
  return true;
}

DNSBytes dnsEmptyAnswer(std::span<const std::uint8_t> query) {
  return madeAnswer(query, kDNSFlagRA);
}

DNSBytes dnsServFail(std::span<const std::uint8_t> query) {
  return madeAnswer(query, kDNSRcodeServFail);
}

DNSBytes forNATPath(std::span<const std::uint8_t> query, std::span<const std::uint8_t> answer) {
  if (answer.size() <= kNATPathAnswerMax) return DNSBytes(answer.begin(), answer.end());
  // The answer is longer than 1472 bytes here, so its 12-byte header is there to copy.
  DNSBytes out(answer.begin(), answer.begin() + kDNSHeaderSize);
  out[2] |= kDNSFlagTC;
  // QDCOUNT is cleared too and is set again only when the query's question can be read.
  for (std::size_t pos = 4; pos < kDNSHeaderSize; ++pos) out[pos] = 0;
  const auto question = dnsQuestion(query);
  if (question) {
    writeU16(out, 4, readU16(query, 4));
    out.insert(out.end(), question->begin(), question->end());
  }
  return out;
}

std::string dnsCacheKey(std::span<const std::uint8_t> query) {
  std::string key;
  // A query with nothing past its header gets an empty key, shared by every such query.
  if (query.size() <= kDNSHeaderSize) return key;
  key.reserve(query.size() - kDNSHeaderSize);
  for (std::size_t pos = kDNSHeaderSize; pos < query.size(); ++pos) key.push_back(static_cast<char>(lowerASCII(query[pos])));
  return key;
}

DNSBytes frameDNSOverTCP(std::span<const std::uint8_t> query) {
  DNSBytes out(2);
  // The length is cut to 16 bits, so the query may hold at most 65,535 bytes.
  writeU16(out, 0, static_cast<std::uint16_t>(query.size()));
  out.insert(out.end(), query.begin(), query.end());
  return out;
}

contracts::Result<std::size_t> dnsTCPAnswerLength(std::uint8_t high, std::uint8_t low) {
  // High byte first: 0x01 and 0x00 give 256, which is accepted; 0x10 and 0x01 give 4097, which is
  // refused.
  const std::size_t length = (static_cast<std::size_t>(high) << 8) | low;
  if (length < kDNSTCPAnswerMin || length > kDNSTCPAnswerMax) {
    return contracts::Errorf(kDNSTCPLengthFormat, length);
  }
  return length;
}

DNSBytes buildDNSQuery(std::string_view name, std::uint16_t id) {
  DNSBytes out(kDNSHeaderSize, 0);
  writeU16(out, 0, id);
  writeU16(out, 2, 0x0100);
  writeU16(out, 4, 1);
  while (true) {
    // Each dot-separated part becomes a length byte followed by its bytes: "example.com" becomes 7
    // "example" 3 "com", and the zero byte is added below.
    const std::size_t dot = name.find('.');
    const std::string_view part = name.substr(0, dot);
    out.push_back(static_cast<std::uint8_t>(part.size()));
    out.insert(out.end(), part.begin(), part.end());
    if (dot == std::string_view::npos) break;
    name.remove_prefix(dot + 1);
  }
  out.push_back(0);
  const std::uint8_t typeAndClass[] = {0, 1, 0, 1};  // QTYPE A, QCLASS IN
  out.insert(out.end(), std::begin(typeAndClass), std::end(typeAndClass));
  return out;
}

bool isPublicIPv4(std::span<const std::uint8_t> address) {
  const std::optional<IPv4> ip = asIPv4(address);
  if (!ip) return false;
  const std::uint8_t a = (*ip)[0];
  const std::uint8_t b = (*ip)[1];
  if (a == 0 || a == 10 || a == 127 || a >= 224) return false;
  if (a == 172 && b >= 16 && b <= 31) return false;
  if (a == 192 && b == 168) return false;
  if (a == 169 && b == 254) return false;
  if (a == 100 && b >= 64 && b <= 127) return false;
  return true;
}

}  // namespace talvex::vmgw

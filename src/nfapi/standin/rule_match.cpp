// Rule matching of the stand-in driver.
#include "nfapi/standin/rule_match.hpp"

#include <cstring>

namespace talvex::nfapi::standin {

namespace {

// Only A to Z are lowered. Every other unit, including non-ASCII letters, is compared as it is, so
// "É" and "é" count as different.
char16_t foldASCII(char16_t unit) noexcept { return (unit >= u'A' && unit <= u'Z') ? unit + (u'a' - u'A') : unit; }

// Reads bytes 2 and 3 as a big-endian port, which is the same position for both families. For
// example, bytes 0x01 and 0xBB give 443.
std::uint16_t portOf(const SocketAddress& address) noexcept {
  return static_cast<std::uint16_t>((address.bytes[2] << 8) | address.bytes[3]);
}

// The address bytes of a socket address: 4 after the port for IPv4, 16 after the flow label for IPv6.
std::span<const std::uint8_t> addressOf(const SocketAddress& address, std::uint16_t family) noexcept {
  // `family` is the connect's family, so the rule's address and mask are always compared in the
  // layout the connect implies.
  if (family == kFamilyInet6) {
    return {address.bytes + 8, 16};
  }
  return {address.bytes + 4, 4};
}

// Only `address.size()` bytes are compared: 4 for IPv4 and 16 for IPv6, so rule bytes past the
// fourth play no part for IPv4. An all-zero mask fits every address, which is how a zeroed rule
// means "any address".
bool addressFits(const std::uint8_t (&ruleAddress)[16], const std::uint8_t (&mask)[16],
                 std::span<const std::uint8_t> address) noexcept {
  for (std::size_t i = 0; i < address.size(); ++i) {
    if ((ruleAddress[i] & mask[i]) != (address[i] & mask[i])) {
      return false;
    }
  }
  return true;
}

// Copies the field bytewise, so fields of packed records are never read through a misaligned
// pointer.
template <class T>
T read(const void* field) noexcept {
  T value;
  std::memcpy(&value, field, sizeof value);
  return value;
}

}  // namespace

// Trace of "*b" against "ab": the "*" is recorded with resume 0, and "b" fails on "a". The star
// then takes "a" (i becomes 1), "b" fits "b", and the pattern ends, so the result is true. An
// empty pattern fits only an empty image, and "*" fits the empty image.
bool ImageMatches(std::u16string_view pattern, std::u16string_view image) noexcept {
  // Greedy matching with one backtrack point: the last "*" seen.
  std::size_t p = 0;
  std::size_t i = 0;
  std::size_t star = std::u16string_view::npos;
  std::size_t resume = 0;
  while (i < image.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || foldASCII(pattern[p]) == foldASCII(image[i]))) {
      ++p;
      ++i;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      // The star first stands for zero units; `resume` is where the image stood when it was seen.
      star = p++;
      resume = i;
    } else if (star != std::u16string_view::npos) {
      // Backtrack: the last star absorbs one more image unit, and matching restarts just after the
      // star.
      p = star + 1;
      i = ++resume;
    } else {
      return false;
    }
  }
  // Trailing stars fit the empty rest, so "abc*" fits "abc".
  while (p < pattern.size() && pattern[p] == u'*') {
    ++p;
  }
  return p == pattern.size();
}

std::u16string RuleProcessName(const RuleRecord& rule) {
  // The field sits at an odd offset: read it unit by unit.
  const auto* field = reinterpret_cast<const std::uint8_t*>(&rule) + offsetof(RuleRecord, processName);
  std::u16string name;
  // Without a zero unit the whole field of kRuleNameUnits units is taken.
  for (std::size_t unit = 0; unit < kRuleNameUnits; ++unit) {
    const char16_t value = read<char16_t>(field + unit * sizeof(char16_t));
    if (value == 0) {
      break;
    }
    name.push_back(value);
  }
  return name;
}

bool RuleMatches(const RuleRecord& rule, const ConnectionRecord& connect, std::u16string_view image) {
  // Every rule field is read through `read` because the records are packed.
  const std::int32_t protocol = read<std::int32_t>(&rule.protocol);
  const std::uint32_t pid = read<std::uint32_t>(&rule.processId);
  const std::uint16_t family = read<std::uint16_t>(&rule.addressFamily);
  const std::uint16_t localPort = read<std::uint16_t>(&rule.localPort);
  const std::uint16_t remotePort = read<std::uint16_t>(&rule.remotePort);
  const std::uint16_t connectFamily = read<std::uint16_t>(&connect.addressFamily);
  // The protocol is compared with TCP, not with the connect, so only rules for any protocol or for
  // TCP can match.
  if (protocol != 0 && protocol != kProtocolTCP) return false;
  if (rule.direction != 0 && rule.direction != connect.direction) return false;
  if (pid != 0 && pid != read<std::uint32_t>(&connect.processId)) return false;
  if (family != 0 && family != connectFamily) return false;
  if (localPort != 0 && localPort != portOf(connect.localAddress)) return false;
  if (remotePort != 0 && remotePort != portOf(connect.remoteAddress)) return false;
  if (!addressFits(rule.localAddress, rule.localAddressMask, addressOf(connect.localAddress, connectFamily))) {
    return false;
  }
  if (!addressFits(rule.remoteAddress, rule.remoteAddressMask, addressOf(connect.remoteAddress, connectFamily))) {
    return false;
  }
  // The name is decoded only after every numeric field fits. An empty name stands for any process.
  const std::u16string name = RuleProcessName(rule);
  return name.empty() || ImageMatches(name, image);
}

// Rule order decides the result: the earliest fitting rule wins, whatever later rules ask. The
// pointer points into `rules`.
const RuleRecord* FirstMatch(std::span<const RuleRecord> rules, const ConnectionRecord& connect,
                             std::u16string_view image) {
  for (const RuleRecord& rule : rules) {
    if (RuleMatches(rule, connect, image)) {
      return &rule;
    }
  }
  return nullptr;
}

}  // namespace talvex::nfapi::standin

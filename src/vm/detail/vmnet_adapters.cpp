// VMware's host adapters, network types and host-only network, by hand matchers (see
// vm_patterns.hpp for how the patterns read).
#include "vm/detail/vmnet_adapters.hpp"

#include <algorithm>
#include <limits>

#include "contracts/format.hpp"
#include "contracts/text.hpp"
#include "platform/files.hpp"

namespace talvex::vm::detail {
namespace {

// Matched against the lower-cased friendly name, so "VMware Network Adapter VMnet8" gives 8.
constexpr std::string_view kAdapterWords = "vmware network adapter vmnet";

// \d+ as an int; none when it overflows.
std::optional<int> digitsValue(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  long long value = 0;
  for (char c : digits) {
    // The value is checked against the int maximum after each step, so before any step it is at
    // most that maximum, and times 10 plus 9 still fits a long long. For example, "2147483648"
    // fails at its last digit.
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<int>::max()) return std::nullopt;
  }
  return static_cast<int>(value);
}

// The count of consecutive ASCII digits starting at `at`; 0 when there are none.
std::size_t digitsAt(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && contracts::IsASCIIDigit(text[end])) ++end;
  return end - at;
}

bool isLoopbackOrUnset(std::string_view address) {
  return address == "0.0.0.0" || address.starts_with("127.");
}

std::vector<std::string_view> dottedParts(std::string_view address) { return contracts::Split(address, "."); }

// The first three parts of a four-part dotted address; none otherwise.
std::optional<std::string> prefixOf(std::string_view address) {
  const auto parts = dottedParts(address);
  if (parts.size() != 4) return std::nullopt;
  return std::string(parts[0]) + "." + std::string(parts[1]) + "." + std::string(parts[2]);
}

bool isTypeExcluded(const std::map<int, std::string>& types, int id) {
  const auto found = types.find(id);
  // Only an explicit nat or bridged entry excludes an adapter; an ID with no netmap entry stays
  // eligible.
  return found != types.end() && (found->second == "nat" || found->second == "bridged");
}

std::size_t skipRegexSpaces(std::string_view text, std::size_t at) {
  while (at < text.size() && contracts::IsRegexSpace(text[at])) ++at;
  return at;
}

struct NetmapLine {
  std::optional<int> number;  // none: the digits overflow
  std::string_view type;
  std::size_t end = 0;
};

// `vmnet(\d+)\s*=\s*"([^"]+)"` (vmnet in any case) at `at`.
std::optional<NetmapLine> netmapLineAt(std::string_view text, std::size_t at) {
  constexpr std::string_view kVmnet = "vmnet";
  if (!contracts::EqualFoldASCII(text.substr(at, kVmnet.size()), kVmnet)) return std::nullopt;
  at += kVmnet.size();
  const std::size_t digits = digitsAt(text, at);
  if (digits == 0) return std::nullopt;
  NetmapLine line;
  // A number that overflows still matches, so its line is consumed but not stored.
  line.number = digitsValue(text.substr(at, digits));
  at = skipRegexSpaces(text, at + digits);
  if (at >= text.size() || text[at] != '=') return std::nullopt;
  at = skipRegexSpaces(text, at + 1);
  if (at >= text.size() || text[at] != '"') return std::nullopt;
  const std::size_t close = text.find('"', at + 1);
  // An empty quoted type does not match.
  if (close == std::string_view::npos || close == at + 1) return std::nullopt;
  line.type = text.substr(at + 1, close - at - 1);
  line.end = close + 1;
  return line;
}

}  // namespace

std::optional<int> vmnetNumber(std::string_view interfaceName) {
  const std::string lower = contracts::ToLowerASCII(interfaceName);
  // Each occurrence is tried in turn. The first one followed by digits decides the result, and it
  // gives none when those digits overflow.
  for (std::size_t at = lower.find(kAdapterWords); at != std::string::npos; at = lower.find(kAdapterWords, at + 1)) {
    const std::size_t start = at + kAdapterWords.size();
    const std::size_t digits = digitsAt(lower, start);
    if (digits > 0) return digitsValue(std::string_view(lower).substr(start, digits));
  }
  return std::nullopt;
}

std::vector<VMnetAdapter> vmnetAdapters(const std::vector<platform::NetworkInterface>& interfaces) {
  std::vector<VMnetAdapter> adapters;
  for (const platform::NetworkInterface& interface : interfaces) {
    const std::optional<int> id = vmnetNumber(interface.friendlyName);
    if (!id) continue;
    VMnetAdapter adapter{.ID = *id, .Name = interface.friendlyName, .IP = {}};
    for (const std::string& address : interface.ipv4) {
      // When an interface has several usable IPv4 addresses, the last one wins. An adapter with
      // none is still kept, with an empty IP.
      if (!isLoopbackOrUnset(address)) adapter.IP = address;
    }
    adapters.push_back(std::move(adapter));
  }
  // A stable sort by VMnet number keeps the interface order among equal IDs.
  std::stable_sort(adapters.begin(), adapters.end(),
                   [](const VMnetAdapter& a, const VMnetAdapter& b) { return a.ID < b.ID; });
  return adapters;
}

contracts::Result<std::vector<VMnetAdapter>> vmnetAdapters(const System& system) {
  auto interfaces = system.listInterfaces();
  if (!interfaces.ok()) return interfaces.error();
  return vmnetAdapters(interfaces.value());
}

// An empty address or a link-local 169.254.x address counts as invalid.
bool hasValidAddress(const VMnetAdapter& adapter) { return !adapter.IP.empty() && !adapter.IP.starts_with("169.254."); }

// For example, "Host-Only" and "host_only" both become "hostonly".
std::string normalizeNetworkType(std::string_view type) {
  std::string normal;
  for (char c : contracts::ToLowerASCII(type)) {
    if (c != '-' && c != '_' && c != ' ') normal += c;
  }
  return normal;
}

std::map<int, std::string> parseNetmapTypes(std::string_view text) {
  std::map<int, std::string> types;
  std::size_t lineStart = 0;
  while (lineStart <= text.size()) {
    // ^\s* may cross blank lines: every line start up to `at` leads to the same attempt.
    const std::size_t at = skipRegexSpaces(text, lineStart);
    std::size_t resume = at;
    if (auto line = netmapLineAt(text, at)) {
      // A later line with the same number overwrites the earlier one.
      if (line->number) types[*line->number] = normalizeNetworkType(line->type);
      // Scanning resumes at the match's end, because the quoted type may span lines.
      resume = line->end;
    }
    // After a failed match, the next attempt starts on the line after the one holding `at`.
    const std::size_t next = text.find('\n', resume);
    if (next == std::string_view::npos) break;
    lineStart = next + 1;
  }
  return types;
}

std::map<int, std::string> netmapTypes(const System& system) {
  const std::string folder = system.environmentVariable("ALLUSERSPROFILE");
  // Without ALLUSERSPROFILE or a readable netmap.conf, the map is empty. Then no adapter is
  // excluded by type, and only VMnet8 is kept out of detectHostOnlyNetwork's ranking.
  if (folder.empty()) return {};
  const auto text = system.readFile(platform::JoinPath(platform::JoinPath(folder, "VMware"), "netmap.conf"));
  if (!text.ok()) return {};
  return parseNetmapTypes(text.value());
}

contracts::Result<HostOnlyNetwork> detectHostOnlyNetwork(const std::vector<VMnetAdapter>& adapters,
                                                         const std::map<int, std::string>& types) {
  struct Candidate {
    int score;
    const VMnetAdapter* adapter;
  };
  std::vector<Candidate> candidates;
  for (const VMnetAdapter& adapter : adapters) {
    if (!hasValidAddress(adapter) || isTypeExcluded(types, adapter.ID)) continue;
    const auto type = types.find(adapter.ID);
    // Score 0 goes to adapters that netmap.conf marks hostonly, score 1 to any other eligible
    // adapter except VMnet8. For example, with VMnet1 untyped, VMnet2 hostonly and VMnet8 untyped,
    // VMnet2 is chosen and VMnet8 is never a candidate.
    if (type != types.end() && type->second == "hostonly") {
      candidates.push_back({0, &adapter});
    } else if (adapter.ID != 8) {  // VMnet8 is NAT unless netmap.conf says otherwise
      candidates.push_back({1, &adapter});
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.score != b.score ? a.score < b.score : a.adapter->ID < b.adapter->ID;
  });
  if (candidates.empty()) {
    return contracts::Error(
        "未检测到带有效 IPv4 的 VMware host-only 网卡（常见原因：网卡被禁用——网络连接里显示「已禁用/未存在」，"
        "点「一键配置虚拟机IP」会自动启用；或 IP 丢失显示 169.254.x 自动配置地址，同样点一键配置修复）");
  }
  const VMnetAdapter& chosen = *candidates.front().adapter;
  auto prefix = prefixOf(chosen.IP);
  // Fails when the chosen IP is not four dot-separated parts.
  if (!prefix) return contracts::Errorf("网卡 IP 解析失败：%s", chosen.IP);
  return HostOnlyNetwork{.prefix = std::move(*prefix), .vmnetID = chosen.ID};
}

contracts::Result<HostOnlyNetwork> detectHostOnlyNetworkFor(const std::vector<VMnetAdapter>& adapters,
                                                            const std::map<int, std::string>& types,
                                                            std::string_view wanted) {
  // `wanted` may carry blanks and one trailing dot, so " 192.168.56. " matches adapters on
  // 192.168.56.x.
  const std::string_view prefix = trimPrefix(wanted);
  if (!prefix.empty()) {
    for (const VMnetAdapter& adapter : adapters) {
      if (!hasValidAddress(adapter) || isTypeExcluded(types, adapter.ID)) continue;
      // The first eligible adapter in list order whose prefix matches wins, with no scoring. Here
      // VMnet8 without a netmap entry can be chosen.
      if (prefixOf(adapter.IP) == prefix) return HostOnlyNetwork{.prefix = std::string(prefix), .vmnetID = adapter.ID};
    }
  }
  // Falls back to the ranking when `wanted` is empty or no eligible adapter matches it.
  return detectHostOnlyNetwork(adapters, types);
}

contracts::Result<HostOnlyNetwork> detectHostOnlyNetworkFor(const System& system, std::string_view wanted) {
  auto adapters = vmnetAdapters(system);
  if (!adapters.ok()) return adapters.error();
  return detectHostOnlyNetworkFor(adapters.value(), netmapTypes(system), wanted);
}

std::string subnetGatewayIP(std::string_view address) {
  auto prefix = prefixOf(address);
  return prefix ? *prefix + ".1" : std::string();
}

std::string_view trimPrefix(std::string_view prefix) {
  prefix = contracts::TrimSpace(prefix);
  // Only one trailing dot is removed.
  if (prefix.ends_with('.')) prefix.remove_suffix(1);
  return prefix;
}

bool netshListsAdapter(std::string_view output, std::string_view name) {
  if (name.empty()) return false;
  for (std::string_view line : contracts::Split(output, "\n")) {
    line = contracts::TrimSpace(line);
    if (contracts::EqualFoldASCII(line, name)) return true;
    // A line counts when it equals the name, or ends with it right after a blank or tab. So
    // "VMnet1" matches "Enabled Connected Dedicated VMnet1" but not "MyVMnet1".
    if (line.size() > name.size() && contracts::HasSuffixFoldASCII(line, name)) {
      const char before = line[line.size() - name.size() - 1];
      if (before == ' ' || before == '\t') return true;
    }
  }
  return false;
}

}  // namespace talvex::vm::detail

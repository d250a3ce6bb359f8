// VM keys, default VM bindings and the VM address plan.
#include "core/vm_plan.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>

#include "contracts/text.hpp"
#include "core/detail/int32_text.hpp"
#include "core/detail/lan_address.hpp"
#include "core/detail/process_names.hpp"
#include "core/process_policy.hpp"

namespace talvex::core {
namespace {

constexpr std::string_view kQuotes = "\"'";

bool isPathBoundary(char c) { return c == ' ' || c == '\t' || c == '"' || c == '\''; }

// Where the quoted region around `end` opens (just after its quote), or none when `end` is not
// inside one. Double quotes pair anywhere; a single quote opens a region only at the start of a
// token, so an apostrophe inside a path ("Bob's VMs") is taken as a plain character.
std::optional<std::size_t> quotedRegionStart(std::string_view text, std::size_t end) {
  char open = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < end; ++i) {
    char c = text[i];
    if (open != 0) {
      if (c == open) open = 0;
      continue;
    }
    bool tokenStart = i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t';
    if (c == '"' || (c == '\'' && tokenStart)) {
      open = c;
      start = i + 1;
    }
  }
  if (open == 0) return std::nullopt;
  return start;
}

// VMware's default folder is "Virtual Machines", so its .vmx paths usually hold blanks and come
// quoted; an unquoted path runs back to the nearest blank, tab or quote.
std::string vmwareKey(std::string_view commandLine, std::string_view lower) {
  std::size_t vmx = lower.find(".vmx");
  if (vmx == std::string_view::npos) return {};
  std::size_t end = vmx + 4;
  std::optional<std::size_t> start = quotedRegionStart(commandLine, vmx);
  if (!start) {
    std::size_t boundary = vmx;
    while (boundary > 0 && !isPathBoundary(commandLine[boundary - 1])) --boundary;
    start = boundary;
  }
  return NormalizeVMPath(commandLine.substr(*start, end - *start));
}

std::string virtualBoxKey(std::string_view commandLine, std::string_view lower) {
  constexpr std::string_view kStartVM = "--startvm";
  std::size_t option = lower.find(kStartVM);
  if (option == std::string_view::npos) return {};
  std::string_view rest = contracts::TrimChars(contracts::TrimSpace(commandLine.substr(option + kStartVM.size())), kQuotes);
  // A quoted UUID followed by further options keeps its closing quote after the cut; drop it too.
  return NormalizeVBUUID(contracts::TrimChars(rest.substr(0, rest.find_first_of(" \t")), kQuotes));
}

struct Subnet {
  std::string prefix;          // the first three octets as written
  std::int32_t thirdOctet = 0;  // 0 when it is not three parts or the third is no number
};

Subnet parseSubnet(std::string_view text) {
  std::string_view trimmed = contracts::TrimSpace(text);
  if (trimmed.empty()) trimmed = "192.168.80";
  if (trimmed.back() == '.') trimmed.remove_suffix(1);
  Subnet subnet{std::string(trimmed), 0};
  std::vector<std::string_view> parts = contracts::Split(trimmed, ".");
  if (parts.size() == 3) subnet.thirdOctet = detail::parseInt32(parts[2]).value_or(0);
  return subnet;
}

}  // namespace

bool IsVMHostProcess(std::string_view name) {
  return detail::normalListHolds(VMHostProcesses, detail::normalizedNameOf(name));
}

std::string VMInstanceKeyForProcess(std::string_view commandLine) {
  // ASCII lower-casing keeps byte offsets, so positions found in `lower` index `commandLine`.
  std::string lower = contracts::ToLowerASCII(commandLine);
  if (lower.find("vmware-vmx") != std::string::npos) return vmwareKey(commandLine, lower);
  if (lower.find("vboxheadless") != std::string::npos) return virtualBoxKey(commandLine, lower);
  return {};
}

std::string NormalizeVMPath(std::string_view path) {
  std::string normalized = contracts::ToLowerASCII(contracts::TrimChars(contracts::TrimSpace(path), kQuotes));
  std::replace(normalized.begin(), normalized.end(), '\\', '/');
  return normalized;
}

std::string NormalizeVBUUID(std::string_view uuid) {
  return contracts::ToLowerASCII(contracts::TrimChars(contracts::TrimSpace(uuid), "{}"));
}

std::map<std::string, std::string> VMRuleTable(std::span<const contracts::VMRule> rules) {
  std::map<std::string, std::string> table;
  for (const contracts::VMRule& rule : rules) {
    const std::string_view vmID = contracts::TrimSpace(rule.VMID);
    if (vmID.empty()) continue;
    table.insert_or_assign(contracts::ToLowerASCII(vmID), std::string(contracts::TrimSpace(rule.NodeID)));
  }
  return table;
}

std::vector<contracts::VMRule> AssignVMNodes(std::span<const contracts::VMInstance> vms,
                                             std::span<const contracts::NodeRecord> nodes) {
  std::vector<const contracts::NodeRecord*> enabled;
  for (const contracts::NodeRecord& node : nodes) {
    if (IsNodeUsable(node)) enabled.push_back(&node);
  }
  std::vector<contracts::VMRule> rules;
  rules.reserve(vms.size());
  for (std::size_t i = 0; i < vms.size(); ++i) {
    rules.push_back({vms[i].ID, i < enabled.size() ? enabled[i]->ID : std::string()});
  }
  return rules;
}

std::map<std::string, std::string> PlanLanIPs(std::span<const contracts::VMInstance> vms, std::string_view subnetText) {
  Subnet subnet = parseSubnet(subnetText);
  std::vector<std::optional<std::string>> planned(vms.size());
  std::set<std::string> taken;
  for (std::size_t i = 0; i < vms.size(); ++i) {
    std::optional<std::string> address = detail::ipFromMac(vms[i].Mac, subnet.prefix, subnet.thirdOctet);
    if (address && taken.insert(*address).second) planned[i] = std::move(address);
  }
  // Counting never goes back, and stops at .254 because .255 is the broadcast address.
  auto addressOf = [&subnet](int host) { return subnet.prefix + "." + std::to_string(host); };
  int next = 2;
  for (std::size_t i = 0; i < vms.size(); ++i) {
    if (planned[i]) continue;
    while (next <= 254 && taken.count(addressOf(next)) != 0) ++next;
    if (next > 254) break;
    planned[i] = addressOf(next++);
    taken.insert(*planned[i]);
  }
  std::map<std::string, std::string> plan;
  for (std::size_t i = 0; i < vms.size(); ++i) {
    if (planned[i]) plan.insert_or_assign(vms[i].ID, *planned[i]);
  }
  return plan;
}

}  // namespace talvex::core

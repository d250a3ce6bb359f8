// The DHCP options of a subnet block in "vmnetdhcp.conf" that make the host the guests' router and
// name server: reading them and setting them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvex::vm::detail {

inline constexpr std::string_view kRoutersOption = "routers";
inline constexpr std::string_view kNameServersOption = "domain-name-servers";

// Group 1 trimmed of the first match of `(?m)^[ \t]*option[ \t]+NAME[ \t]+([^;]+);` in a block's
// body, NAME taken literally; none without a match.
std::optional<std::string> dhcpOptionValue(std::string_view body, std::string_view name);

struct DhcpGatewayValues {
  bool found = false;      // a closed block for the prefix
  std::string routers;     // empty when missing
  std::string nameServers;
};

// The options of the first subnet block whose network's first three parts equal `prefix` (trimmed,
// one trailing "." removed); not found when that block is unclosed or there is none.
DhcpGatewayValues dhcpGatewayValues(std::string_view text, std::string_view prefix);

struct DhcpGatewayEdit {
  bool found = false;    // a closed block holds the gateway address
  bool changed = false;
  std::string text;      // the file's text, edited
  std::string wanted;    // the block's network address with its last part 1
};

// Points "routers" and "domain-name-servers" of the first closed subnet block holding `gateway` at
// the block's ".1": a differing value is rewritten in place (a list becomes that one address), a
// missing option gets the line "    option NAME VALUE;" after the block's opening line, routers
// first. A value holding a brace is left alone: rewriting it would move the block's end. Applying
// it to its own result changes nothing.
DhcpGatewayEdit ensureDhcpGatewayOptions(std::string_view text, std::string_view gateway);

}  // namespace talvex::vm::detail

// Reading and setting the gateway options of a subnet block, by hand matchers (see
// vm_patterns.hpp for how the patterns read).
#include "vm/detail/dhcp_options.hpp"

#include <array>

#include "contracts/text.hpp"
#include "vm/detail/vmnet_adapters.hpp"
#include "vm/detail/vmnet_dhcp.hpp"

namespace talvex::vm::detail {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// `^([ \t]*option[ \t]+NAME[ \t]+)([^;]+);`: group 1 ends at `valueStart`, group 2 at `semicolon`.
struct OptionMatch {
  std::size_t valueStart = 0;
  std::size_t semicolon = 0;
};

std::optional<OptionMatch> findOption(std::string_view body, std::string_view name) {
  constexpr std::string_view kOption = "option";
  // The next ";" from where the last attempt looked, so a body without one stays linear.
  std::size_t semicolon = 0;
  bool semicolonKnown = false;
  std::size_t lineStart = 0;
  while (lineStart <= body.size()) {
    std::size_t at = lineStart;
    while (at < body.size() && isBlank(body[at])) ++at;
    if (body.substr(at, kOption.size()) == kOption) {
      at += kOption.size();
      const std::size_t blanks = at;
      while (at < body.size() && isBlank(body[at])) ++at;
      if (at > blanks && body.substr(at, name.size()) == name) {
        const std::size_t nameEnd = at + name.size();
        if (!semicolonKnown || (semicolon != std::string_view::npos && semicolon < nameEnd)) {
          semicolon = body.find(';', nameEnd);
          semicolonKnown = true;
        }
        // [ \t]+ then at least one value character before the ";".
        if (nameEnd < body.size() && isBlank(body[nameEnd]) && semicolon != std::string_view::npos &&
            semicolon >= nameEnd + 2) {
          std::size_t valueStart = nameEnd;
          while (valueStart < semicolon && isBlank(body[valueStart])) ++valueStart;
          if (valueStart == semicolon) --valueStart;  // the greedy blanks give one back
          return OptionMatch{valueStart, semicolon};
        }
      }
    }
    const std::size_t next = body.find('\n', lineStart);
    if (next == std::string_view::npos) break;
    lineStart = next + 1;
  }
  return std::nullopt;
}

// The block's network address with its last part replaced by "1".
std::string gatewayOfNetwork(std::string_view network) {
  return std::string(network.substr(0, network.rfind('.'))) + ".1";
}

// One pass of the edit.
DhcpGatewayEdit ensureOnce(std::string_view text, std::string_view gateway) {
  DhcpGatewayEdit edit;
  for (const SubnetBlock& block : subnetBlocks(text)) {
    if (!block.closed() || !ipInSubnet(gateway, block.network, block.mask)) continue;
    edit.found = true;
    edit.wanted = gatewayOfNetwork(block.network);
    std::string body(block.body(text));
    std::string queued;
    for (std::string_view name : std::array{kRoutersOption, kNameServersOption}) {
      const auto match = findOption(body, name);
      if (!match) {
        queued += "    option " + std::string(name) + " " + edit.wanted + ";\n";
        continue;
      }
      const std::string_view value(body.data() + match->valueStart, match->semicolon - match->valueStart);
      if (contracts::TrimSpace(value) == edit.wanted) continue;
      if (value.find_first_of("{}") != std::string_view::npos) {
        // Rewriting would move the block's end; the read-back reports the value instead.
        edit.changed = false;
        edit.text = std::string(text);
        return edit;
      }
      body.replace(match->valueStart, value.size(), edit.wanted);
      edit.changed = true;
    }
    if (!queued.empty()) {
      const std::size_t lineBreak = body.find('\n');
      body.insert(lineBreak == std::string::npos ? body.size() : lineBreak + 1, queued);
      edit.changed = true;
    }
    if (!edit.changed) {
      edit.text = std::string(text);
      return edit;
    }
    edit.text.reserve(text.size() + queued.size());
    edit.text.append(text.substr(0, block.openBrace + 1));
    edit.text.append(body);
    edit.text.append(text.substr(block.closeBrace));
    return edit;
  }
  edit.text = std::string(text);
  return edit;
}

// An option line left without its ";" reads on into a line inserted after it, so an edit is
// repeated until it settles; a few passes always do.
constexpr int kEditPasses = 8;

}  // namespace

std::optional<std::string> dhcpOptionValue(std::string_view body, std::string_view name) {
  const auto match = findOption(body, name);
  if (!match) return std::nullopt;
  return std::string(contracts::TrimSpace(body.substr(match->valueStart, match->semicolon - match->valueStart)));
}

DhcpGatewayValues dhcpGatewayValues(std::string_view text, std::string_view prefix) {
  const std::string_view wanted = trimPrefix(prefix);
  DhcpGatewayValues values;
  for (const SubnetBlock& block : subnetBlocks(text)) {
    const std::string_view network = block.network;
    if (network.substr(0, network.rfind('.')) != wanted) continue;
    if (!block.closed()) return values;
    const std::string_view body = block.body(text);
    values.found = true;
    values.routers = dhcpOptionValue(body, kRoutersOption).value_or("");
    values.nameServers = dhcpOptionValue(body, kNameServersOption).value_or("");
    return values;
  }
  return values;
}

DhcpGatewayEdit ensureDhcpGatewayOptions(std::string_view text, std::string_view gateway) {
  DhcpGatewayEdit edit = ensureOnce(text, gateway);
  for (int pass = 1; edit.changed && pass < kEditPasses; ++pass) {
    DhcpGatewayEdit again = ensureOnce(edit.text, gateway);
    if (!again.changed) break;
    edit.text = std::move(again.text);
  }
  return edit;
}

}  // namespace talvex::vm::detail

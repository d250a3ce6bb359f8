// The node dialog's model.
#include "ui/dialogs/node_form.hpp"

#include <vector>

#include "contracts/text.hpp"
#include "core/mac_address.hpp"
#include "core/node_parser.hpp"

namespace talvex::ui {
namespace {

// The node line separates its fields with '|', so saveNodeForm refuses any carried field that
// holds one.
bool holdsSeparator(std::string_view field) { return field.find('|') != std::string_view::npos; }

}  // namespace

std::int64_t defaultNodePort(bool shadowsocks) { return shadowsocks ? kShadowsocksDefaultPort : kSocks5DefaultPort; }

int nodeMethodIndex(std::string_view method) {
  for (std::size_t i = 0; i < kShadowsocksMethods.size(); ++i) {
    // A linear scan that stops at the first match: "AES-256-GCM" gives 1 and
    // "ChaCha20-IETF-Poly1305" gives 2.
    if (contracts::EqualFoldASCII(kShadowsocksMethods[i], method)) return static_cast<int>(i);
  }
  return kDefaultMethodIndex;
}

std::string_view nodeMethodAt(int index) {
  // The combo reports -1 when nothing is picked; that and any index from 7 up give an empty view,
  // which saveNodeForm refuses for a Shadowsocks node with kNodeMethodMissing.
  if (index < 0 || index >= static_cast<int>(kShadowsocksMethods.size())) return {};
  return kShadowsocksMethods[static_cast<std::size_t>(index)];
}

nodeForm nodeFormFor(const contracts::NodeRecord& node, const contracts::DateOnly& today) {
  nodeForm form;
  // The protocol is judged from both the record's protocol and its method, not from the protocol
  // field alone.
  const bool shadowsocks = contracts::IsShadowsocksProtocol(node.Protocol, node.Method);
  form.host = node.Host;
  form.protocolIndex = shadowsocks ? kProtocolShadowsocks : kProtocolSocks5;
  // A port of 0 or below becomes the protocol's default: 8388 for a Shadowsocks record, 1080
  // otherwise.
  form.port = node.Port < 1 ? defaultNodePort(shadowsocks) : node.Port;
  form.username = node.Username;
  form.password = node.Password;
  // This is worked out for SOCKS5 nodes too, so a later switch to Shadowsocks shows a method; an
  // empty method gives index 1.
  form.methodIndex = nodeMethodIndex(node.Method);
  form.region = node.Region;
  form.expires = node.ExpiresOn.has_value();
  form.expiryDate = node.ExpiresOn.value_or(today);
  form.simulatorNumbers = node.SimulatorNumbers;
  // A MAC address is generated on each call for a node without one; it is stored only when
  // saveNodeForm copies the form's macAddress.
  form.macAddress = node.MacAddress.empty() ? core::GenerateMAC() : node.MacAddress;
  form.enabled = node.Enabled;
  return form;
}

nodeFieldStates nodeFieldsFor(int protocolIndex) {
  // Any index other than kProtocolShadowsocks is handled as SOCKS5.
  const bool shadowsocks = protocolIndex == kProtocolShadowsocks;
  return {.usernameEnabled = !shadowsocks, .simulatorEnabled = !shadowsocks, .methodEnabled = shadowsocks};
}

std::optional<std::int64_t> nodeProtocolSwitch::change(int newIndex, std::int64_t port) {
  const bool shadowsocks = newIndex == kProtocolShadowsocks;
  // The combo may report a pick of the entry it already showed.
  if (shadowsocks == shadowsocks_) return std::nullopt;
  std::optional<std::int64_t> moved;
  // The old protocol's default is checked before shadowsocks_ is updated. Switching from SOCKS5
  // with port 1080 returns 8388; with port 1081 it returns none, but the new protocol is still
  // recorded.
  if (port == defaultNodePort(shadowsocks_)) moved = defaultNodePort(!shadowsocks_);
  shadowsocks_ = shadowsocks;
  return moved;
}

std::string nodeLine(const nodeForm& form) {
  const bool shadowsocks = form.protocolIndex == kProtocolShadowsocks;
  const std::string expiry = form.expires ? contracts::String(form.expiryDate) : std::string();
  // The fields are views into the form and into the locals expiry and port, so those locals must
  // outlive the vector.
  std::vector<std::string_view> fields{contracts::TrimSpace(form.host)};
  const std::string port = std::to_string(form.port);
  fields.push_back(port);
  if (shadowsocks) {
    fields.insert(fields.end(), {"Shadowsocks", nodeMethodAt(form.methodIndex), form.password, expiry});
  } else {
    fields.insert(fields.end(), {contracts::TrimSpace(form.username), form.password, expiry, form.simulatorNumbers});
  }
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // The separator goes only between fields, so an empty expiry still keeps its place and later
    // fields do not shift.
    if (i > 0) line += '|';
    line += fields[i];
  }
  return line;
}

contracts::Result<contracts::NodeRecord> saveNodeForm(const nodeForm& form,
                                                      const std::optional<contracts::NodeRecord>& edited) {
  const bool shadowsocks = form.protocolIndex == kProtocolShadowsocks;
  const std::string_view host = contracts::TrimSpace(form.host);
  if (host.empty()) return contracts::Error(std::string(kNodeHostMissing));
  // The first failing check decides the message. Only a Shadowsocks password is required, and it
  // is checked untrimmed, so a password of only spaces passes.
  if (form.port < 1 || form.port > 65535) return contracts::Error(std::string(kNodePortRange));
  if (shadowsocks && contracts::TrimSpace(nodeMethodAt(form.methodIndex)).empty()) {
    return contracts::Error(std::string(kNodeMethodMissing));
  }
  if (shadowsocks && form.password.empty()) return contracts::Error(std::string(kNodePasswordMissing));
  // A "|" would split its field in the line and the reader would see other fields (a password
  // "ab|2025-01-01" saved as "ab" with a date). Only the fields the line carries are looked at: a
  // Shadowsocks node's disabled user name and emulator numbers are dropped anyway.
  if (holdsSeparator(host) || holdsSeparator(form.password) ||
      (!shadowsocks && (holdsSeparator(form.username) || holdsSeparator(form.simulatorNumbers)))) {
    return contracts::Error(std::string(kNodeSeparatorRefused));
  }

  core::ParsedNodes parsed = core::ParseMany(nodeLine(form), {});
  // A line the reader refuses outright, such as one with a legacy method, shows the reader's own
  // first message.
  if (parsed.Nodes.empty() && !parsed.Errors.empty()) return contracts::Error(parsed.Errors.front().Message);
  // One line makes one node; a second line or a refused part means a field held a line break.
  if (parsed.Nodes.size() != 1 || !parsed.Errors.empty()) return contracts::Error(std::string(kNodeInvalid));

  contracts::NodeRecord node = std::move(parsed.Nodes.front());
  // A new node leaves the ID empty.
  node.ID = edited ? edited->ID : std::string();
  node.Enabled = form.enabled;
  const std::string_view region = contracts::TrimSpace(form.region);
  node.Region = region.empty() ? std::string(contracts::kUnknownRegion) : std::string(region);
  node.MacAddress = form.macAddress;
  // Editing keeps the node's last test result; a new node starts with no latency and
  // kUntestedHealth.
  node.LastLatencyMs = edited ? edited->LastLatencyMs : std::nullopt;
  node.LastHealth = edited ? edited->LastHealth : std::string(contracts::kUntestedHealth);
  return node;
}

}  // namespace talvex::ui

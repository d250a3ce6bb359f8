// The node table's cells, search, filter, signature and colours.
#include "ui/nodes/node_table.hpp"

#include <algorithm>

#include "contracts/format.hpp"
#include "contracts/nodestatus.hpp"
#include "contracts/text.hpp"
#include "ui/headercheck/header_check_geometry.hpp"
#include "ui/theme/colours.hpp"

namespace talvex::ui {
namespace {

using contracts::NodeRecord;

constexpr std::string_view kDash = "—";
constexpr std::string_view kEllipsis = "…";
constexpr std::string_view kPasswordMask = "••••••";

// The first `count` code points of `text`, and the last.
std::string_view firstRunes(std::string_view text, std::size_t count) {
  // Each step advances by one decoded code point's byte size, so a text shorter than `count` comes
  // back whole.
  std::size_t at = 0;
  for (std::size_t i = 0; i < count && at < text.size(); ++i) at += contracts::DecodeRune(text.substr(at)).size;
  return text.substr(0, at);
}

std::string_view lastRunes(std::string_view text, std::size_t count) {
  std::size_t end = text.size();
  // Walks back from the end one code point at a time, at most `count` times and never before the
  // start.
  for (std::size_t i = 0; i < count && end > 0; ++i) end -= contracts::DecodeLastRune(text.substr(0, end)).size;
  return text.substr(end);
}

std::string accountText(const NodeRecord& node) {
  if (contracts::IsShadowsocksProtocol(node.Protocol, node.Method)) {
    return node.Method.empty() ? std::string(kDash) : node.Method;
  }
  // A user name of up to 9 code points shows whole; a longer one keeps 5 at the front and 3 at the
  // back, so abcdefghijkl shows as abcde…jkl.
  if (contracts::RuneCount(node.Username) <= 9) return node.Username;
  return std::string(firstRunes(node.Username, 5)) + std::string(kEllipsis) + std::string(lastRunes(node.Username, 3));
}

std::string macText(std::string_view mac) {
  std::string digits;
  // Only hex digits are kept, so separators of any kind drop out: AA:BB:CC:DD:EE:FF leaves 12
  // digits and shows as AABB…EEFF, while 8 or fewer show whole.
  for (const char c : mac) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) digits.push_back(c);
  }
  if (digits.empty()) return std::string(kDash);
  if (digits.size() <= 8) return digits;
  return digits.substr(0, 4) + std::string(kEllipsis) + digits.substr(digits.size() - 4);
}

std::string dateText(const std::optional<contracts::DateOnly>& date) {
  if (!date) return {};
  return contracts::String(*date);
}

// `field` holds `needle` (already lower-case) in any ASCII case. Each field is searched on its own,
// so a search never matches across two of them.
bool containsFolded(std::string_view field, std::string_view needle, std::string& buffer) {
  // A needle longer than the field cannot occur in it, so the copy is skipped; the caller's buffer
  // is reused for every field and node.
  if (needle.size() > field.size()) return false;
  buffer.assign(field);
  for (char& c : buffer) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return buffer.find(needle) != std::string::npos;
}

bool matchesSearch(const NodeRecord& node, std::string_view needle, std::string& buffer) {
  for (const std::string* field : {&node.Host, &node.Username, &node.Region, &node.MacAddress, &node.Method}) {
    if (containsFolded(*field, needle, buffer)) return true;
  }
  return false;
}

bool passesFilter(const NodeRecord& node, int filterIndex, const contracts::DateOnly& today) {
  switch (filterIndex) {
    case kFilterAbnormal:
      // A disabled node always counts as abnormal; an enabled one counts unless its described
      // short status is the OK one.
      return !(node.Enabled && contracts::DescribeNodeStatus(node).Short == contracts::kNodeStatusOK);
    case kFilterDisabled:
      return !node.Enabled;
    case kFilterExpiring:
      return expirySoon(node.ExpiresOn, today);
    default:
      // Item 0 and any unknown index keep every node.
      return true;
  }
}

}  // namespace

std::string nodeCellText(const NodeRecord& node, int column) {
  switch (column) {
    case 1:
      return node.ID;
    case 2:
      return contracts::Format("%v:%v", node.Host, node.Port);
    case 3:
      return accountText(node);
    case 4:
      return std::string(node.Password.empty() ? kDash : kPasswordMask);
    case 5:
      return node.Region;
    case 6:
      return node.LastLatencyMs ? contracts::Format("%v ms", *node.LastLatencyMs) : std::string(kDash);
    case 7:
      // An empty short status shows the untested status text.
      return node.StatusShort.empty() ? std::string(contracts::kNodeStatusUntested) : node.StatusShort;
    case 8:
      return node.SimulatorNumbers.empty() ? std::string(kDash) : node.SimulatorNumbers;
    case 9:
      return macText(node.MacAddress);
    case kExpiryColumn:
      // A node without an expiry date shows the fixed no-expiry text.
      return node.ExpiresOn ? dateText(node.ExpiresOn) : std::string("长期");
    default:
      return {};
  }
}

bool expirySoon(const std::optional<contracts::DateOnly>& expiry, const contracts::DateOnly& today) {
  if (!expiry) return false;
  // Expiry is soon when it is not after today + 2: with today the 10th, the 12th or any earlier
  // day is soon and the 13th is not.
  return !contracts::Before(contracts::AddDays(today, 2), *expiry);
}

std::vector<NodeRecord> filterNodeList(const std::vector<NodeRecord>& nodes, std::string_view search, int filterIndex,
                                       const contracts::DateOnly& today) {
  // The search is trimmed and lower-cased once, so only each field needs folding; a search that is
  // empty after trimming keeps every node.
  const std::string needle = contracts::ToLowerASCII(contracts::TrimSpace(search));
  std::vector<NodeRecord> kept;
  std::string buffer;
  for (const NodeRecord& node : nodes) {
    // The search runs before the filter; a node must pass both, and the kept copies stay in list
    // order.
    if (!needle.empty() && !matchesSearch(node, needle, buffer)) continue;
    if (!passesFilter(node, filterIndex, today)) continue;
    kept.push_back(node);
  }
  return kept;
}

std::string rowsSignature(const std::vector<NodeRecord>& nodes) {
  std::string signature;
  for (const NodeRecord& node : nodes) {
    // Fields follow in a fixed order with | between them and one line per node, so a changed
    // field, a reorder, or an added or removed row changes the signature; the password's own text
    // goes in although its cell shows only a mask.
    signature += node.ID;
    signature += node.Enabled ? "|1" : "|0";
    signature += node.Host;
    signature += ':';
    signature += std::to_string(node.Port);
    for (const std::string* field : {&node.Username, &node.Password, &node.Region}) {
      signature += '|';
      signature += *field;
    }
    signature += '|';
    // No latency leaves its slot empty between the separators.
    if (node.LastLatencyMs) signature += std::to_string(*node.LastLatencyMs);
    for (const std::string* field : {&node.StatusShort, &node.SimulatorNumbers, &node.MacAddress}) {
      signature += '|';
      signature += *field;
    }
    signature += '|';
    signature += dateText(node.ExpiresOn);
    signature += '|';
    signature += node.Method;
    signature += '\n';
  }
  return signature;
}

uikit::CellColours nodeCellColours(const NodeRecord& node, int column, const contracts::DateOnly& today,
                                   bool highContrast) {
  // High contrast overrides everything, then the expiry warning, which marks only the expiry cell
  // and applies even on a disabled row.
  if (highContrast) return {};
  if (column == kExpiryColumn && expirySoon(node.ExpiresOn, today)) return {colorDanger, std::nullopt};
  if (!node.Enabled) return {colorDisabled, std::nullopt};
  return {};
}

int selectionState(const std::vector<NodeRecord>& shown) {
  // An empty list has 0 enabled and so gives clear; 3 shown with 2 enabled gives mixed.
  const auto enabled = std::count_if(shown.begin(), shown.end(), [](const NodeRecord& node) { return node.Enabled; });
  if (enabled == 0) return kHeaderCheckClear;
  if (static_cast<std::size_t>(enabled) == shown.size()) return kHeaderCheckTicked;
  return kHeaderCheckMixed;
}

}  // namespace talvex::ui

// Normalisation, renumbering and expiry edits of node lists.
#include "core/node_save.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "contracts/format.hpp"
#include "contracts/text.hpp"
#include "core/detail/host_name.hpp"
#include "core/detail/int32_text.hpp"
#include "core/detail/node_key.hpp"
#include "core/mac_address.hpp"
#include "core/node_errors.hpp"

namespace talvex::core {
namespace {

using contracts::DateOnly;
using contracts::Error;
using contracts::NodeRecord;
using contracts::Result;

// The largest extension expiryChangeOf accepts; both bounds are also passed into the error text.
constexpr std::int32_t kMaxExtendDays = 3650;
constexpr std::int32_t kMaxExtendMonths = 120;

// Which nodes keep their own ID, and the highest kept number. Counted in 64 bits: the numbers
// handed out above a kept 2147483647 must not wrap.
struct Numbering {
  std::vector<bool> keeps;
  std::int64_t highest = 0;
};

// A node keeps its ID only when the trimmed text is a positive 32-bit number that no earlier node
// kept. For example, IDs "3", " 3", "x", "5" give keeps true, false (it trims to the taken "3"),
// false, true, and highest 5. The set holds views into the nodes' own ID strings.
Numbering numberNodes(std::span<const NodeRecord> nodes) {
  Numbering numbering;
  numbering.keeps.reserve(nodes.size());
  std::unordered_set<std::string_view> taken;
  for (const NodeRecord& node : nodes) {
    const std::string_view id = contracts::TrimSpace(node.ID);
    const std::optional<std::int32_t> number = detail::parseInt32(id);
    // The insert runs only after both number checks pass, so `taken` holds kept texts and nothing
    // else.
    const bool keeps = number && *number > 0 && taken.insert(id).second;
    numbering.keeps.push_back(keeps);
    if (keeps) numbering.highest = std::max<std::int64_t>(numbering.highest, *number);
  }
  return numbering;
}

// The saved form of one node that passed the checks.
NodeRecord normalizedNode(const NodeRecord& node, std::string id) {
  NodeRecord out = node;
  out.ID = std::move(id);
  out.Host = std::string(contracts::TrimSpace(node.Host));
  out.Username = std::string(contracts::TrimSpace(node.Username));
  out.Method = std::string(contracts::TrimSpace(node.Method));
  out.Protocol = contracts::CanonicalNodeProtocol(node.Protocol, out.Method);
  if (out.UdpCapable != 1 && out.UdpCapable != 2) out.UdpCapable = 0;
  // A MAC address that is already set is kept, so it stays the same from save to save.
  if (contracts::IsBlank(out.MacAddress)) out.MacAddress = GenerateMAC();
  if (out.Region.empty()) out.Region = std::string(contracts::kUnknownRegion);
  if (out.LastHealth.empty()) out.LastHealth = std::string(contracts::kUntestedHealth);
  return out;
}

enum class ExpiryMode { kSet, kExtend };

// A checked expiry edit, ready to apply to any node.
struct ExpiryChange {
  ExpiryMode mode = ExpiryMode::kSet;
  std::optional<DateOnly> date;  // kSet: the new date, none to clear
  std::int32_t days = 0;         // kExtend
  std::int32_t months = 0;       // kExtend

  // In kSet the current date is ignored. In kExtend the months are added before the days, starting
  // from `today` only when the node has no date.
  std::optional<DateOnly> applyTo(const std::optional<DateOnly>& current, const DateOnly& today) const {
    if (mode == ExpiryMode::kSet) return date;
    return contracts::AddDays(contracts::AddMonths(current.value_or(today), months), days);
  }
};

Result<ExpiryChange> expiryChangeOf(std::string_view modeText, std::string_view dateText, std::int32_t days,
                                    std::int32_t months) {
  const std::string mode = contracts::ToLowerASCII(contracts::TrimSpace(modeText));
  if (mode == "extend") {
    // For example, days 30 with months 0 passes; days 0 with months 0 is refused because it would
    // change nothing.
    const bool inRange = days >= 0 && days <= kMaxExtendDays && months >= 0 && months <= kMaxExtendMonths;
    if (!inRange || (days == 0 && months == 0)) {
      return contracts::Errorf(kExpiryExtendInvalidFormat, days, months, kMaxExtendDays, kMaxExtendMonths);
    }
    return ExpiryChange{ExpiryMode::kExtend, std::nullopt, days, months};
  }
  if (mode == "set") {
    const std::string_view text = contracts::TrimSpace(dateText);
    // In set mode a blank date clears the expiry rather than failing.
    if (text.empty()) return ExpiryChange{ExpiryMode::kSet, std::nullopt};
    Result<DateOnly> date = contracts::ParseDateOnly(text);
    if (!date.ok()) return contracts::Errorf(kExpiryDateInvalidFormat, text);
    return ExpiryChange{ExpiryMode::kSet, date.value()};
  }
  // The error names the mode after it has been trimmed and lower-cased.
  return contracts::Errorf(kExpiryUnknownModeFormat, mode);
}

// The set views the caller's `ids` strings, and duplicate IDs collapse into one entry.
std::unordered_set<std::string_view> selectionOf(std::span<const std::string> ids) {
  std::unordered_set<std::string_view> selection;
  for (const std::string& id : ids) {
    const std::string_view trimmed = contracts::TrimSpace(id);
    if (!trimmed.empty()) selection.insert(trimmed);
  }
  return selection;
}

}  // namespace

// New numbers start above the highest kept ID, so they never clash with a kept one. For example,
// IDs "2", "", "2", "x" become "2", "3", "4", "5": the second "2" was already taken, so it is
// renumbered. Any failure returns only the error, and the partly built list is dropped.
Result<std::vector<NodeRecord>> NormalizeNodes(std::span<const NodeRecord> nodes) {
  const Numbering numbering = numberNodes(nodes);
  std::int64_t nextNumber = numbering.highest;
  std::unordered_set<std::string> keys;
  std::vector<NodeRecord> out;
  out.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const NodeRecord& node = nodes[i];
    // Counts from 1, for the error messages.
    const auto place = static_cast<std::int64_t>(i) + 1;
    if (contracts::IsBlank(node.Host) || !detail::isValidPort(node.Port)) {
      return contracts::Errorf(kNodeAddressInvalidFormat, place);
    }
    if (!keys.insert(detail::nodeKey(node)).second) return contracts::Errorf(kNodeDuplicateFormat, place);
    // Because the counter is 64-bit, a kept 2147483647 is followed by "2147483648". On the next
    // save that ID fails the 32-bit check and is numbered again.
    std::string id = numbering.keeps[i] ? std::string(contracts::TrimSpace(node.ID)) : std::to_string(++nextNumber);
    out.push_back(normalizedNode(node, std::move(id)));
  }
  return out;
}

// The old IDs are ignored entirely; only the list order counts.
std::vector<NodeRecord> RenumberNodes(std::span<const NodeRecord> nodes) {
  std::vector<NodeRecord> out(nodes.begin(), nodes.end());
  for (std::size_t i = 0; i < out.size(); ++i) out[i].ID = std::to_string(i + 1);
  return out;
}

Result<NodeExpiryEdit> ApplyNodeExpiry(std::span<const NodeRecord> nodes, std::span<const std::string> ids,
                                       std::string_view mode, std::string_view dateText, std::int32_t days,
                                       std::int32_t months) {
  return ApplyNodeExpiry(nodes, ids, mode, dateText, days, months, contracts::Today());
}

Result<NodeExpiryEdit> ApplyNodeExpiry(std::span<const NodeRecord> nodes, std::span<const std::string> ids,
                                       std::string_view mode, std::string_view dateText, std::int32_t days,
                                       std::int32_t months, const DateOnly& today) {
  // A call with no IDs at all fails here before the mode is checked. IDs that are all blank pass
  // this check, so a bad mode is reported first in that case.
  if (ids.empty()) return Error(std::string(kExpiryNoSelection));
  Result<ExpiryChange> change = expiryChangeOf(mode, dateText, days, months);
  if (!change.ok()) return std::move(change).error();
  const std::unordered_set<std::string_view> selection = selectionOf(ids);
  if (selection.empty()) return Error(std::string(kExpiryNoSelection));

  NodeExpiryEdit edit{std::vector<NodeRecord>(nodes.begin(), nodes.end())};
  std::size_t matched = 0;
  for (NodeRecord& node : edit.Nodes) {
    // The stored ID is compared untrimmed against the trimmed selection, so a stored " 3" does not
    // match "3".
    if (!selection.contains(node.ID)) continue;
    ++matched;
    std::optional<DateOnly> date = change->applyTo(node.ExpiresOn, today);
    // A node whose date comes out the same, such as one set to the date it already holds, counts
    // as matched but not as changed.
    if (date == node.ExpiresOn) continue;
    node.ExpiresOn = date;
    ++edit.Changed;
  }
  // With no match the edited copy is dropped and only the error is returned.
  if (matched == 0) return Error(std::string(kExpiryNoMatch));
  return edit;
}

}  // namespace talvex::core

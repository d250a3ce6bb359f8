// The whole-list edits of the node library: the check and completion before every save, the
// renumbering after a delete, and the expiry edits of the expiry dialog. Each works on a copy and
// returns the new list for the caller to save; the caller's list is never touched.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/dateonly.hpp"
#include "contracts/models.hpp"
#include "contracts/result.hpp"

namespace talvex::core {

// Checks and completes `nodes` for saving, keeping their order. Fails at the first node without a
// host or with a port outside 1..65535 ("第 k 个节点地址或端口无效。") and at the first duplicate
// ("第 k 个节点重复。"; the key ParseMany refuses duplicates with), k counting from 1.
// On success every node has:
// - an ID: its own, trimmed, when that is a positive decimal number that fits in 32 bits and no
//   earlier node kept the same text ("01" and "1" are different texts); otherwise the next number
//   above the highest kept one, in list order;
// - host, user name and method trimmed, protocol "shadowsocks" or "" (SOCKS5), UDP capability 0, 1
//   or 2 (anything else becomes 0);
// - a MAC address (a new one when blank), region "未知地区" and health "未验证" when empty.
// Every other field is copied as it is.
contracts::Result<std::vector<contracts::NodeRecord>> NormalizeNodes(std::span<const contracts::NodeRecord> nodes);

// A copy of `nodes` whose IDs are "1", "2", … in list order.
std::vector<contracts::NodeRecord> RenumberNodes(std::span<const contracts::NodeRecord> nodes);

// What ApplyNodeExpiry made.
struct NodeExpiryEdit {
  std::vector<contracts::NodeRecord> Nodes;  // the whole list, edited
  std::int32_t Changed = 0;                  // selected nodes whose date changed
};

// Edits the expiry dates of the nodes whose stored ID is one of `ids` (trimmed; blank ones ignored).
// `mode`, trimmed and in any case, is
// - "set": every selected node gets the date `dateText` (trimmed, strictly YYYY-MM-DD), or no date
//   when it is blank;
// - "extend": every selected node's date, or today for a node without one, moves `months` months
//   and then `days` days on; 0..3650 days and 0..120 months, not both 0.
// Everything is checked before anything changes, so on failure there is only the error. A
// selection that matches nodes none of which changes succeeds with Changed 0.
contracts::Result<NodeExpiryEdit> ApplyNodeExpiry(std::span<const contracts::NodeRecord> nodes,
                                                  std::span<const std::string> ids, std::string_view mode,
                                                  std::string_view dateText, std::int32_t days, std::int32_t months);
// The same with "today" given rather than read from the local clock.
contracts::Result<NodeExpiryEdit> ApplyNodeExpiry(std::span<const contracts::NodeRecord> nodes,
                                                  std::span<const std::string> ids, std::string_view mode,
                                                  std::string_view dateText, std::int32_t days, std::int32_t months,
                                                  const contracts::DateOnly& today);

}  // namespace talvex::core

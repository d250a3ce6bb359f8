// Building the rule records that tell the packet-filter driver which connects to indicate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/result.hpp"
#include "nfapi/driver_records.hpp"

namespace talvex::nfapi {

// A run of whole RuleRecords as the driver takes them: 603 bytes each, nothing between them.
using RuleBlock = std::vector<std::uint8_t>;

// One rule with the given fields and every other field zero ("any"). The process name is trimmed of
// blanks; a non-empty one gets a leading "*" unless it has one and is stored as UTF-16 from offset
// 83, cut to 259 units so that the field always ends with a zero unit.
RuleRecord MakeRule(std::int32_t protocol, std::uint8_t direction, std::uint16_t addressFamily,
                    std::uint32_t filteringFlag, std::string_view processName, std::uint32_t processId);

// The record's 603 bytes in wire order.
RuleBlock RuleBytes(const RuleRecord& rule);

// The catch-all rule: every outgoing TCP connect of every process is indicated.
RuleBlock BuildTCPRules();

// One indicating rule per distinct process name (trimmed, blanks skipped, duplicates compared
// ignoring case, first spelling kept), in list order; the catch-all rule when no name remains.
RuleBlock BuildVMProcessRules(std::span<const std::string> processNames);

// The number of records in `block`; fails with "规则长度 %d 不是 %d 的整数倍" when its length is not a
// whole number of records.
contracts::Result<std::size_t> CountRules(std::span<const std::uint8_t> block);

}  // namespace talvex::nfapi

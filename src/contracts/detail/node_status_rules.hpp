// The rules behind DescribeNodeStatus: reading a test's health text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "contracts/nodestatus.hpp"

namespace talvex::contracts::detail {

// Short status and detail of a health text, ignoring whether the node is enabled.
NodeStatus nodeProbeStatus(std::string_view health);
// The failure class of a failure text: the class of the needle found earliest in it.
std::string_view classifyNodeFailure(std::string_view text);
// The number of the first "<digits><blanks>ms" in `text`; none when there is no such match or its
// number does not fit an int32.
std::optional<std::int32_t> extractLatencyMs(std::string_view text);

}  // namespace talvex::contracts::detail

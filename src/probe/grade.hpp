// Grade: the health text that a node test's outcome gives the node.
#pragma once

#include <string>
#include <string_view>

#include "probe/probe_detail.hpp"

namespace talvex::probe {

// "未验证" for a test never run; "正常" or "延迟较高（%d ms）" (from 1000 ms) for a node that passed;
// otherwise the failure text of the reason.
std::string Grade(const Detail& detail);

// "检测失败（<reason>）" with the reason trimmed (or `fallback` when blank) and cut after 80 code
// points with "…".
std::string FailureText(std::string_view reason, std::string_view fallback);

}  // namespace talvex::probe

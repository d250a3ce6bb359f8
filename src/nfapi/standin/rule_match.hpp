// How the stand-in driver decides whether a rule covers an outgoing TCP connect, as a filtering
// driver does: every non-zero field of the rule must fit, and the process name pattern ("*" and "?"
// wildcards, ASCII case ignored) must fit the process's image path.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "nfapi/driver_records.hpp"

namespace talvex::nfapi::standin {

// True when `pattern` covers all of `image`; "*" stands for any run of units, "?" for one.
bool ImageMatches(std::u16string_view pattern, std::u16string_view image) noexcept;

// The rule's process name up to its first zero unit.
std::u16string RuleProcessName(const RuleRecord& rule);

bool RuleMatches(const RuleRecord& rule, const ConnectionRecord& connect, std::u16string_view image);

// The first rule that covers the connect, or null.
const RuleRecord* FirstMatch(std::span<const RuleRecord> rules, const ConnectionRecord& connect,
                             std::u16string_view image);

}  // namespace talvex::nfapi::standin

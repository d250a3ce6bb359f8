// The rule by which old lines leave the application log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvex::applog::detail {

// The content without the lines stamped strictly before `cutoffUnixNanos`, or nothing when no line
// goes (so an untouched file keeps its modification time). A piece is the text up to and including
// each LF, the unterminated tail being one too. Only a piece whose first 23 bytes are a line time
// without a bracket in them has a time; every other piece (a continuation line, a damaged stamp)
// stays where it is. An empty result means every line went.
std::optional<std::string> pruneLines(std::string_view content, std::int64_t cutoffUnixNanos);

}  // namespace talvex::applog::detail

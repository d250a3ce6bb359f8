// Splitting one line of node text into its fields.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace talvex::core::detail {

// The fields of a trimmed line, viewing into it, or none when the line has no recognised form:
// 1. the first of "|", "/" and "," that the line contains splits it at every occurrence; the fields
//    keep their blanks and may be empty;
// 2. else runs of white space split it, when that gives more than three fields;
// 3. else the colon form host:port:user:password, which needs three ":" with text before the
//    first; everything after the third ":" is the password, colons included.
std::optional<std::vector<std::string_view>> trySplit(std::string_view line);

}  // namespace talvex::core::detail

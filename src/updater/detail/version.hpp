// Version texts as the feed and the program write them: "3.3.0-win7", "v3.4", "3.10".
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace talvex::updater::detail {

// The parts of `text`: lower-cased and trimmed, one leading "v" dropped, trimmed again, split at
// ".". Each part is the number its leading digits make (0 without any), at most 2147483647.
std::vector<std::int32_t> splitVersion(std::string_view text);

// Some part is above 0, or the text (lower-cased, trimmed) is "0" or begins with "0.": so "0.0.1"
// and "0.0" are versions, a word or "v0" is not.
bool validVersion(std::string_view text);

// -1, 0 or 1 as `a` is older than, equal to or newer than `b`; a missing part counts as 0.
int compareVersion(std::string_view a, std::string_view b);

}  // namespace talvex::updater::detail

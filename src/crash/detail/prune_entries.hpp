// The rule by which old entries leave the crash log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talvex::crash::detail {

enum class PruneVerdict {
  kNoEntries,  // no line starts with the entry header: only the file's age can decide
  kUnchanged,  // no entry is old enough to go
  kChanged,    // `kept` is the new content; empty means nothing remains
};

struct PruneOutcome {
  PruneVerdict verdict;
  std::string kept;
};

// An entry starts where the header stands at the start of the content or right after an LF (the
// header inside a failure value's text starts none) and runs to the next start or the end. Its stamp
// is the text after the header up to the first '=' (or the entry's end), trimmed, read as local time
// with milliseconds, else without. Entries stamped strictly before `cutoffUnixNanos` go; the text
// before the first entry and entries without a readable stamp stay.
PruneOutcome pruneEntries(std::string_view content, std::int64_t cutoffUnixNanos);

}  // namespace talvex::crash::detail

// Pruning of the crash log's entries.
#include "crash/detail/prune_entries.hpp"

#include <optional>
#include <vector>

#include "applog/log_time.hpp"
#include "contracts/text.hpp"
#include "crash/detail/entry.hpp"

namespace talvex::crash::detail {

namespace {

std::vector<std::size_t> entryStarts(std::string_view content) {
  std::vector<std::size_t> starts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = content.find(kEntryHeader, from);
    if (at == std::string_view::npos) return starts;
    // Only a header at the content's start or right after an LF opens an entry; a header quoted
    // mid-line inside a failure value is skipped, and the search resumes past it.
    if (at == 0 || content[at - 1] == '\n') starts.push_back(at);
    from = at + kEntryHeader.size();
  }
}

std::optional<std::int64_t> stampOf(std::string_view entry) {
  // Every entry begins with the full header, so this cut never overruns; what remains is the
  // stamp, then " ====" and the entry's later lines.
  std::string_view rest = entry.substr(kEntryHeader.size());
  rest = rest.substr(0, rest.find('='));
  const std::string_view stamp = contracts::TrimSpace(rest);
  if (std::optional<std::int64_t> withMillis = applog::ParseLineTime(stamp)) return withMillis;
  return applog::ParseLineTimeSeconds(stamp);
}

}  // namespace

PruneOutcome pruneEntries(std::string_view content, std::int64_t cutoffUnixNanos) {
  const std::vector<std::size_t> starts = entryStarts(content);
  if (starts.empty()) return {PruneVerdict::kNoEntries, {}};
  // Whatever precedes the first entry is always kept.
  std::string kept(content.substr(0, starts.front()));
  bool dropped = false;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : content.size();
    const std::string_view entry = content.substr(starts[i], end - starts[i]);
    const std::optional<std::int64_t> stamp = stampOf(entry);
    // An unreadable stamp leaves `stamp` empty, so that entry stays; an entry stamped exactly at
    // the cutoff stays too.
    if (stamp && *stamp < cutoffUnixNanos) {
      dropped = true;
      continue;
    }
    kept.append(entry);
  }
  // kUnchanged lets the caller skip the rewrite; when every entry went and nothing preceded them,
  // `kept` is empty.
  if (!dropped) return {PruneVerdict::kUnchanged, {}};
  return {PruneVerdict::kChanged, std::move(kept)};
}

}  // namespace talvex::crash::detail

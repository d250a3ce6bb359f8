// Pruning of the application log's lines.
#include "applog/detail/prune_lines.hpp"

#include "applog/log_time.hpp"

namespace talvex::applog::detail {

namespace {

// A piece shorter than the 23-byte stamp has no time. A bracket in those bytes, as in a short line
// reaching into its "[app]", rules the piece out before parsing, so it stays.
std::optional<std::int64_t> stampOf(std::string_view piece) {
  if (piece.size() < kLineTimeSize) return std::nullopt;
  const std::string_view stamp = piece.substr(0, kLineTimeSize);
  if (stamp.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  return ParseLineTime(stamp);
}

}  // namespace

std::optional<std::string> pruneLines(std::string_view content, std::int64_t cutoffUnixNanos) {
  std::string kept;
  bool dropped = false;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    // Each piece keeps its own LF and any CR before it, so appending the kept pieces rebuilds the
    // text byte for byte; "A\nB" gives "A\n" and "B".
    const std::size_t length = end == std::string_view::npos ? content.size() : end + 1;
    const std::string_view piece = content.substr(0, length);
    content.remove_prefix(length);
    const std::optional<std::int64_t> stamp = stampOf(piece);
    // A stamp equal to the cutoff stays: only strictly older lines go.
    if (stamp && *stamp < cutoffUnixNanos) {
      dropped = true;
      continue;
    }
    kept.append(piece);
  }
  // Nothing is returned when nothing went, so the caller skips the rewrite.
  if (!dropped) return std::nullopt;
  return kept;
}

}  // namespace talvex::applog::detail

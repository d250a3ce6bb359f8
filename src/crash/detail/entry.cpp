// Building a crash entry in memory.
#include "crash/detail/entry.hpp"

#include "applog/log_time.hpp"
#include "contracts/format.hpp"

namespace talvex::crash::detail {

namespace {

constexpr std::string_view kCountsFormat = "规模: 进程数=%d 节点数=%d 分配数=%d";
constexpr std::string_view kStackLabel = "出错线程 栈:\n";

}  // namespace

std::string buildEntry(const EntryFacts& facts) {
  std::string entry;
  entry.reserve(256 + facts.failure.size() + facts.stack.size());
  // The stamp sits between the header and " ====", whose first '=' is where pruning stops reading
  // it, so this end marker and the stamp's format must stay in step with prune_entries.cpp.
  entry.append(kEntryHeader).append(applog::FormatLineTime(facts.at)).append(kEntryHeaderEnd).append("\n");
  entry.append("位置: ").append(facts.site).append("\n");
  entry.append("版本: ").append(facts.build).append("\n");
  entry.append(contracts::Format(kCountsFormat, facts.processes, facts.nodes, facts.allocations));
  if (!facts.extra.empty()) entry.append(" ").append(facts.extra);
  entry.append("\n");
  entry.append("panic: ").append(facts.failure).append("\n");
  entry.append(kStackLabel).append(facts.stack);
  // A last frame without its LF gets one here, so the following empty line really closes the
  // entry; an empty stack leaves the label line followed directly by that empty line.
  if (!facts.stack.empty() && facts.stack.back() != '\n') entry.append("\n");
  entry.append("\n");
  return entry;
}

}  // namespace talvex::crash::detail

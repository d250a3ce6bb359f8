// The crash reporter's process-wide state: the counts, the context text and the crash log's lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace talvex::crash::detail {

struct Counts {
  std::int64_t processes = 0;
  std::int64_t nodes = 0;
  std::int64_t allocations = 0;
};

// Each counter is its own atomic value, so a reader may see numbers of two different stores.
void storeCounts(const Counts& counts) noexcept;
Counts loadCounts() noexcept;
void storeExtra(std::string_view text);
std::string loadExtra();

// Serialises appends to the crash log and the pruning rewrite; a leaf lock, held for one write.
std::mutex& crashLogLock();

}  // namespace talvex::crash::detail

// The crash reporter's state, kept in function-local statics.
#include "crash/detail/reporter_state.hpp"

#include <atomic>
#include <memory>

namespace talvex::crash::detail {

namespace {

struct CountCells {
  std::atomic<std::int64_t> processes{0};
  std::atomic<std::int64_t> nodes{0};
  std::atomic<std::int64_t> allocations{0};
};

CountCells& countCells() {
  static CountCells cells;
  return cells;
}

// A text cannot be one atomic word: the slot holds an immutable text that is swapped whole.
std::atomic<std::shared_ptr<const std::string>>& extraSlot() {
  static std::atomic<std::shared_ptr<const std::string>> slot;
  return slot;
}

}  // namespace

void storeCounts(const Counts& counts) noexcept {
  CountCells& cells = countCells();
  cells.processes.store(counts.processes);
  cells.nodes.store(counts.nodes);
  cells.allocations.store(counts.allocations);
}

Counts loadCounts() noexcept {
  CountCells& cells = countCells();
  return Counts{cells.processes.load(), cells.nodes.load(), cells.allocations.load()};
}

void storeExtra(std::string_view text) { extraSlot().store(std::make_shared<const std::string>(text)); }

std::string loadExtra() {
  const std::shared_ptr<const std::string> text = extraSlot().load();
  return text ? *text : std::string();
}

std::mutex& crashLogLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace talvex::crash::detail

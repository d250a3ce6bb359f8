// AssignmentTable: the allocation engine's assignments with the indexes its decisions need.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "contracts/models.hpp"

namespace talvex::core::detail {

// Assignments keyed by process identity, in insertion order ("table order"), plus indexes kept up to
// date on every change so that no query walks the whole table:
//   - identity → row;
//   - process ID → its rows in table order (the first one for inheritance, the newest for traffic);
//   - parent process ID → the rows naming it as parent;
//   - node ID → how many rows use it as a window, under both SubprocessIndependentIP settings.
// With SubprocessIndependentIP off a row counts as a window when its ParentProcessID is 0 or no row
// at all has that process ID, so adding the first or removing the last row of a process ID flips the
// counting of every row whose parent that is.
// Not thread-safe: the engine guards it with its lock.
class AssignmentTable {
 public:
  AssignmentTable() = default;
  AssignmentTable(const AssignmentTable&) = delete;
  AssignmentTable& operator=(const AssignmentTable&) = delete;

  std::size_t size() const noexcept { return identities_.size(); }
  bool Contains(const contracts::ProcessIdentity& identity) const;

  // Stores `assignment` under its Process identity. A row of the same identity is replaced in place,
  // keeping its position in table order.
  void Put(contracts::AssignmentSnapshot assignment);
  // Removes and returns the row of `identity`; none when there is no such row.
  std::optional<contracts::AssignmentSnapshot> Erase(const contracts::ProcessIdentity& identity);
  void Clear();

  // The first row in table order whose process ID is `processID`, or null. Valid until the next change.
  const contracts::AssignmentSnapshot* FirstWithProcessID(std::int32_t processID) const;
  // The row with the greatest creation ticks among those with process ID `processID`, or null.
  const contracts::AssignmentSnapshot* NewestWithProcessID(std::int32_t processID) const;
  // Replaces the traffic counters and state of the row of `identity`; nothing when there is none.
  void SetTraffic(const contracts::ProcessIdentity& identity, std::int64_t bytesSent,
                  std::int64_t bytesReceived, std::string state);

  // How many rows on node `nodeID` use a window of it.
  std::int32_t WindowCount(std::string_view nodeID, bool subprocessIndependentIP) const;

  // Copies of all rows in table order.
  std::vector<contracts::AssignmentSnapshot> Rows() const;
  // The Process identities of all rows in table order.
  std::vector<contracts::ProcessIdentity> Identities() const;

 private:
  using SlotIndex = std::uint32_t;
  static constexpr SlotIndex kNone = ~SlotIndex{0};

  struct Slot {
    contracts::AssignmentSnapshot row;
    SlotIndex prev = kNone;     // table order
    SlotIndex next = kNone;
    std::size_t siblingAt = 0;  // position in children_[row.ParentProcessID]
  };

  struct WindowCounts {
    std::int32_t all = 0;    // every row on the node
    std::int32_t roots = 0;  // rows that count while SubprocessIndependentIP is off
  };

  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };

  Slot& at(SlotIndex slot) noexcept { return chunks_[slot / kChunkSize][slot % kChunkSize]; }
  const Slot& at(SlotIndex slot) const noexcept { return chunks_[slot / kChunkSize][slot % kChunkSize]; }
  SlotIndex allocateSlot();
  void releaseSlot(SlotIndex slot);
  void linkOrder(SlotIndex slot);
  void unlinkOrder(SlotIndex slot);
  // The process-ID index; adding the first or removing the last row of an ID flips its children.
  void addProcessID(SlotIndex slot);
  void removeProcessID(SlotIndex slot);
  // The parent index and the window counts of one row.
  void addCounting(SlotIndex slot);
  void removeCounting(SlotIndex slot);
  bool countsAsRoot(const contracts::AssignmentSnapshot& row) const;
  void adjustRoots(std::string_view nodeID, std::int32_t delta);
  void flipChildren(std::int32_t parentProcessID, std::int32_t delta);

  // Slots live in fixed chunks so that growing the table never moves the rows already in it.
  static constexpr SlotIndex kChunkSize = 64;
  std::vector<std::unique_ptr<Slot[]>> chunks_;
  SlotIndex slotCount_ = 0;
  std::vector<SlotIndex> freeSlots_;
  SlotIndex head_ = kNone;
  SlotIndex tail_ = kNone;
  std::unordered_map<contracts::ProcessIdentity, SlotIndex> identities_;
  std::unordered_map<std::int32_t, std::vector<SlotIndex>> byProcessID_;  // each in table order
  std::unordered_map<std::int32_t, std::vector<SlotIndex>> children_;     // keyed by non-zero parent ID
  std::unordered_map<std::string, WindowCounts, StringHash, std::equal_to<>> windows_;
};

}  // namespace talvex::core::detail

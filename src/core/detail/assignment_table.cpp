// The assignment table and its incrementally kept indexes.
#include "core/detail/assignment_table.hpp"

#include <algorithm>
#include <utility>

namespace talvex::core::detail {

bool AssignmentTable::Contains(const contracts::ProcessIdentity& identity) const {
  return identities_.find(identity) != identities_.end();
}

void AssignmentTable::Put(contracts::AssignmentSnapshot assignment) {
  auto found = identities_.find(assignment.Process);
  if (found != identities_.end()) {
    // Same identity, so the same process ID: only the parent index and window counts change.
    SlotIndex slot = found->second;
    // The old row is uncounted under its own parent and node before it is overwritten, and the new
    // one counted after, so a row moved from node "3" to "5" lowers windows_["3"].all by one and
    // raises windows_["5"].all by one.
    removeCounting(slot);
    at(slot).row = std::move(assignment);
    addCounting(slot);
    return;
  }
  SlotIndex slot = allocateSlot();
  at(slot).row = std::move(assignment);
  // The key copies the identity from the stored row, because `assignment` was moved from on the
  // line before.
  identities_.emplace(at(slot).row.Process, slot);
  // New rows go to the tail, so table order is insertion order; the in-place branch above keeps a
  // row's old position.
  linkOrder(slot);
  addProcessID(slot);
  // After the process-ID index, so a row that names itself as parent sees its own ID present.
  addCounting(slot);
}

std::optional<contracts::AssignmentSnapshot> AssignmentTable::Erase(const contracts::ProcessIdentity& identity) {
  auto found = identities_.find(identity);
  if (found == identities_.end()) return std::nullopt;
  SlotIndex slot = found->second;
  // The steps below read only the slot's row and the other indexes, so the identity key can go
  // first.
  identities_.erase(found);
  // Before the process-ID index changes, mirroring Put.
  removeCounting(slot);
  removeProcessID(slot);
  unlinkOrder(slot);
  // The row is moved out before releaseSlot resets the slot to a default Slot.
  contracts::AssignmentSnapshot removed = std::move(at(slot).row);
  releaseSlot(slot);
  return removed;
}

void AssignmentTable::Clear() {
  // Dropping the chunks frees every row at once; with slotCount_ back at 0 the next allocateSlot
  // opens a new chunk at slot 0.
  chunks_.clear();
  slotCount_ = 0;
  freeSlots_.clear();
  head_ = kNone;
  tail_ = kNone;
  identities_.clear();
  byProcessID_.clear();
  children_.clear();
  windows_.clear();
}

const contracts::AssignmentSnapshot* AssignmentTable::FirstWithProcessID(std::int32_t processID) const {
  auto found = byProcessID_.find(processID);
  if (found == byProcessID_.end()) return nullptr;
  // front() exists because removeProcessID erases an ID's entry once its list is empty; the list
  // is in table order, so this is the earliest stored row of the ID.
  return &at(found->second.front()).row;
}

const contracts::AssignmentSnapshot* AssignmentTable::NewestWithProcessID(std::int32_t processID) const {
  auto found = byProcessID_.find(processID);
  if (found == byProcessID_.end()) return nullptr;
  const contracts::AssignmentSnapshot* newest = nullptr;
  for (SlotIndex slot : found->second) {
    const contracts::AssignmentSnapshot& row = at(slot).row;
    // The strict comparison keeps the earlier row in table order on equal ticks, including two
    // rows whose ticks are both 0.
    if (newest == nullptr || row.Process.CreationTimeUtcTicks > newest->Process.CreationTimeUtcTicks) {
      newest = &row;
    }
  }
  return newest;
}

void AssignmentTable::SetTraffic(const contracts::ProcessIdentity& identity, std::int64_t bytesSent,
                                 std::int64_t bytesReceived, std::string state) {
  auto found = identities_.find(identity);
  // An unknown identity changes nothing and creates no row.
  if (found == identities_.end()) return;
  contracts::AssignmentSnapshot& row = at(found->second).row;
  // The counters are overwritten, not added to.
  row.BytesSent = bytesSent;
  row.BytesReceived = bytesReceived;
  row.State = std::move(state);
}

std::int32_t AssignmentTable::WindowCount(std::string_view nodeID, bool subprocessIndependentIP) const {
  auto found = windows_.find(nodeID);
  // A node with no rows has no entry, since removeCounting erases it when its count of all rows
  // reaches zero, so it reads as 0.
  if (found == windows_.end()) return 0;
  return subprocessIndependentIP ? found->second.all : found->second.roots;
}

std::vector<contracts::AssignmentSnapshot> AssignmentTable::Rows() const {
  std::vector<contracts::AssignmentSnapshot> rows;
  rows.reserve(size());
  // The walk follows the links from head_, not slot numbers, because a reused slot can hold a row
  // added later than rows in higher slots.
  for (SlotIndex slot = head_; slot != kNone; slot = at(slot).next) rows.push_back(at(slot).row);
  return rows;
}

std::vector<contracts::ProcessIdentity> AssignmentTable::Identities() const {
  std::vector<contracts::ProcessIdentity> identities;
  identities.reserve(size());
  for (SlotIndex slot = head_; slot != kNone; slot = at(slot).next) identities.push_back(at(slot).row.Process);
  return identities;
}

AssignmentTable::SlotIndex AssignmentTable::allocateSlot() {
  if (!freeSlots_.empty()) {
    // Freed slots are reused last-in first-out before the table grows; releaseSlot already reset
    // them.
    SlotIndex slot = freeSlots_.back();
    freeSlots_.pop_back();
    return slot;
  }
  // A chunk is added only at a multiple of 64: slot 63 is the last of chunk 0 and slot 64 opens
  // chunk 1 at offset 0.
  if (slotCount_ % kChunkSize == 0) chunks_.push_back(std::make_unique<Slot[]>(kChunkSize));
  return slotCount_++;
}

void AssignmentTable::releaseSlot(SlotIndex slot) {
  at(slot) = Slot{};
  freeSlots_.push_back(slot);
}

void AssignmentTable::linkOrder(SlotIndex slot) {
  at(slot).prev = tail_;
  at(slot).next = kNone;
  // In an empty list the slot becomes both head and tail.
  if (tail_ == kNone) {
    head_ = slot;
  } else {
    at(tail_).next = slot;
  }
  tail_ = slot;
}

void AssignmentTable::unlinkOrder(SlotIndex slot) {
  // The slot's own links are left as they are; releaseSlot resets them afterwards.
  SlotIndex prev = at(slot).prev;
  SlotIndex next = at(slot).next;
  if (prev == kNone) {
    head_ = next;
  } else {
    at(prev).next = next;
  }
  if (next == kNone) {
    tail_ = prev;
  } else {
    at(next).prev = prev;
  }
}

void AssignmentTable::addProcessID(SlotIndex slot) {
  std::int32_t processID = at(slot).row.Process.ProcessID;
  std::vector<SlotIndex>& rows = byProcessID_[processID];
  rows.push_back(slot);
  // The first row of this ID: its children stop counting as windows.
  if (rows.size() == 1) flipChildren(processID, -1);
}

void AssignmentTable::removeProcessID(SlotIndex slot) {
  std::int32_t processID = at(slot).row.Process.ProcessID;
  auto found = byProcessID_.find(processID);
  std::vector<SlotIndex>& rows = found->second;
  // Process IDs are rarely reused while their old rows remain, so these lists hold one or two rows.
  rows.erase(std::find(rows.begin(), rows.end(), slot));
  if (!rows.empty()) return;
  byProcessID_.erase(found);
  // The last row of this ID is gone: its children count as windows again.
  flipChildren(processID, +1);
}

void AssignmentTable::addCounting(SlotIndex slot) {
  const contracts::AssignmentSnapshot& row = at(slot).row;
  if (row.ParentProcessID != 0) {
    // Rows with ParentProcessID 0 stay out of children_, matching flipChildren's early return for
    // 0.
    std::vector<SlotIndex>& siblings = children_[row.ParentProcessID];
    // siblingAt remembers the position so removeCounting can swap-remove in constant time.
    at(slot).siblingAt = siblings.size();
    siblings.push_back(slot);
  }
  auto found = windows_.find(std::string_view(row.NodeID));
  // The lookup takes a string_view through the transparent hash, so the node ID is copied only
  // when its entry is new.
  if (found == windows_.end()) found = windows_.emplace(row.NodeID, WindowCounts{}).first;
  found->second.all += 1;
  if (countsAsRoot(row)) found->second.roots += 1;
}

void AssignmentTable::removeCounting(SlotIndex slot) {
  const contracts::AssignmentSnapshot& row = at(slot).row;
  auto found = windows_.find(std::string_view(row.NodeID));
  found->second.all -= 1;
  if (countsAsRoot(row)) found->second.roots -= 1;
  if (found->second.all == 0) windows_.erase(found);
  if (row.ParentProcessID == 0) return;
  // Swap-remove from the parent's list; many rows may share one parent (a launcher's emulators).
  auto parent = children_.find(row.ParentProcessID);
  std::vector<SlotIndex>& siblings = parent->second;
  std::size_t position = at(slot).siblingAt;
  // When the removed row is the last one, `last` equals `slot`, and the two writes only restore
  // its own position before pop_back drops it.
  SlotIndex last = siblings.back();
  siblings[position] = last;
  at(last).siblingAt = position;
  siblings.pop_back();
  if (siblings.empty()) children_.erase(parent);
}

bool AssignmentTable::countsAsRoot(const contracts::AssignmentSnapshot& row) const {
  // Only the presence of a row with the parent's ID counts here; creation ticks are not compared.
  return row.ParentProcessID == 0 || byProcessID_.find(row.ParentProcessID) == byProcessID_.end();
}

void AssignmentTable::adjustRoots(std::string_view nodeID, std::int32_t delta) {
  // Every row with a parent index entry also has a window entry, so the node is always present.
  windows_.find(nodeID)->second.roots += delta;
}

void AssignmentTable::flipChildren(std::int32_t parentProcessID, std::int32_t delta) {
  if (parentProcessID == 0) return;
  auto found = children_.find(parentProcessID);
  if (found == children_.end()) return;
  // Only roots move, by `delta`; for example, rows with IDs 200 and 201, both with parent 100 and
  // node "5", give windows_["5"] = {2, 2}, and the first row with ID 100 flips both to roots 0, so
  // WindowCount("5", false) is 0 while WindowCount("5", true) stays 2.
  for (SlotIndex child : found->second) adjustRoots(at(child).row.NodeID, delta);
}

}  // namespace talvex::core::detail

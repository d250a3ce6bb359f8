/*
 * Keeps the trace's per-window tables: message counters, display names and each window's procedure
 * from before it was hooked. Every method takes the one table lock for its whole body. The
 * exception is rows, which releases the lock before sorting. A hooked window's lifecycle runs
 * store, then count and displayName, then forget once the window is gone. reset zeroes counters
 * between summaries, and clear drops everything.
 */
#include "ui/paintprobe/probe_tables.hpp"

#include <algorithm>

namespace talvex::ui {

std::string_view probeMessageName(ProbeMessage message) {
  switch (message) {
    case ProbeMessage::kSize:
      return "WM_SIZE";
    case ProbeMessage::kPaint:
      return "WM_PAINT";
    case ProbeMessage::kErase:
      return "WM_ERASEBKGND";
    case ProbeMessage::kShow:
      return "WM_SHOWWINDOW";
  }
  // Reached only for a value outside the four enumerators, such as an integer cast to
  // ProbeMessage.
  return "?";
}

void ProbeTables::store(Handle window, std::uintptr_t procedure, const std::function<std::string()>& className) {
  const std::lock_guard lock(mutex_);
  // Overwritten unconditionally, so a stale entry under a reused handle is replaced by the new
  // window's procedure.
  procedures_[window] = procedure;
  // className runs only when no name exists, so a name given earlier through setName (such as
  // "PAGE0") survives hooking. It runs under the table lock, so it must not call back into these
  // tables.
  if (!names_.contains(window)) names_[window] = className();
}

bool ProbeTables::hooked(Handle window) const {
  const std::lock_guard lock(mutex_);
  return procedures_.contains(window);
}

std::uintptr_t ProbeTables::procedure(Handle window) const {
  const std::lock_guard lock(mutex_);
  const auto found = procedures_.find(window);
  return found == procedures_.end() ? 0 : found->second;
}

void ProbeTables::forget(Handle window) {
  const std::lock_guard lock(mutex_);
  // All three maps lose the handle, so a later window with the same handle starts with no
  // counters, name or procedure.
  stats_.erase(window);
  names_.erase(window);
  procedures_.erase(window);
}

void ProbeTables::clear() {
  const std::lock_guard lock(mutex_);
  stats_.clear();
  names_.clear();
  procedures_.clear();
}

void ProbeTables::setName(Handle window, std::string name) {
  const std::lock_guard lock(mutex_);
  names_[window] = std::move(name);
}

std::string ProbeTables::displayName(Handle window, const std::function<std::string()>& className) {
  const std::lock_guard lock(mutex_);
  const auto found = names_.find(window);
  if (found != names_.end()) return found->second;
  // Called under the table lock; the result is kept, so each window's className is computed at
  // most once here.
  std::string name = className();
  names_[window] = name;
  return name;
}

void ProbeTables::count(Handle window, ProbeMessage message) {
  const std::lock_guard lock(mutex_);
  // operator[] creates a zeroed ProbeStat on a window's first counted message.
  ProbeStat& st = stats_[window];
  switch (message) {
    case ProbeMessage::kSize:
      ++st.size;
      break;
    case ProbeMessage::kPaint:
      ++st.paint;
      break;
    case ProbeMessage::kErase:
      ++st.erase;
      break;
    case ProbeMessage::kShow:
      ++st.show;
      break;
  }
}

ProbeStat ProbeTables::stat(Handle window) const {
  const std::lock_guard lock(mutex_);
  const auto found = stats_.find(window);
  return found == stats_.end() ? ProbeStat{} : found->second;
}

std::vector<ProbeRow> ProbeTables::rows(const std::function<std::string(Handle)>& className) const {
  std::vector<ProbeRow> rows;
  {
    const std::lock_guard lock(mutex_);
    for (const auto& [window, st] : stats_) {
      // Windows zeroed by reset and not counted since are skipped, so only windows with new
      // messages appear.
      if (st.zero()) continue;
      const auto named = names_.find(window);
      // className runs under the lock for unnamed windows; its result is not stored, since this
      // method is const.
      rows.push_back({named != names_.end() ? named->second : className(window), st});
    }
  }
  // Sorted after the lock is released; std::sort is not stable, so rows with equal sums come in
  // unspecified order.
  std::sort(rows.begin(), rows.end(), [](const ProbeRow& a, const ProbeRow& b) { return a.st.sum() > b.st.sum(); });
  return rows;
}

void ProbeTables::reset() {
  const std::lock_guard lock(mutex_);
  // Entries stay in the map with zero counters; rows then skips them until they are counted again.
  for (auto& [window, st] : stats_) st = {};
}

}  // namespace talvex::ui

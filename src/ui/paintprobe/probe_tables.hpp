// ProbeTables: the paint trace's window tables, keyed by window handle: each window's counters of
// the four traced messages, its display name and the window procedure it had before the trace
// hooked it. One lock (the table lock) guards them all; every call takes it for its own duration.
// Handles and procedures are plain numbers here, so the tables are portable.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace talvex::ui {

// The four messages the trace counts.
enum class ProbeMessage { kSize, kPaint, kErase, kShow };

// "WM_SIZE", "WM_PAINT", "WM_ERASEBKGND", "WM_SHOWWINDOW".
std::string_view probeMessageName(ProbeMessage message);

struct ProbeStat {
  std::int64_t size = 0;
  std::int64_t paint = 0;
  std::int64_t erase = 0;
  std::int64_t show = 0;

  std::int64_t sum() const { return size + paint + erase + show; }
  bool zero() const { return size == 0 && paint == 0 && erase == 0 && show == 0; }
  friend bool operator==(const ProbeStat&, const ProbeStat&) = default;
};

// One line of a summary.
struct ProbeRow {
  std::string name;
  ProbeStat st;
};

class ProbeTables {
 public:
  using Handle = std::uintptr_t;

  // Stores the procedure a window had before the hook (replacing one that a gone window of the same
  // handle left behind) and names the window by `className` unless it has a name already.
  void store(Handle window, std::uintptr_t procedure, const std::function<std::string()>& className);
  bool hooked(Handle window) const;
  // The stored procedure; 0 for a window that is not hooked.
  std::uintptr_t procedure(Handle window) const;
  // Drops everything of a window that is gone, so that a later window with its handle starts afresh.
  void forget(Handle window);
  // Forgets every window.
  void clear();

  void setName(Handle window, std::string name);
  // The window's name; else `className`'s, which is then kept.
  std::string displayName(Handle window, const std::function<std::string()>& className);

  // Adds one to the window's counter of `message`; a window gets its counters on first use.
  void count(Handle window, ProbeMessage message);
  ProbeStat stat(Handle window) const;

  // The windows whose counters are not all zero, by the sum of their counters, largest first.
  // Named as displayName would, without keeping the names it computes.
  std::vector<ProbeRow> rows(const std::function<std::string(Handle)>& className) const;
  // Every window's counters back to zero.
  void reset();

 private:
  mutable std::mutex mutex_;
  std::unordered_map<Handle, ProbeStat> stats_;
  std::unordered_map<Handle, std::string> names_;
  std::unordered_map<Handle, std::uintptr_t> procedures_;
};

}  // namespace talvex::ui

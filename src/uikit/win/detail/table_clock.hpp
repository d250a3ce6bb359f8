// The time a thread's table views spend in their own handling of the list's notifications (display
// info, custom draw): the row model and our code, without the system's dispatch around it. Off
// unless a benchmark turns it on.
#pragma once

#include <chrono>
#include <cstdint>

namespace talvex::uikit::detail {

struct TableClock {
  bool enabled = false;
  std::chrono::nanoseconds inside{0};
  std::uint64_t notifications = 0;
};

// The calling thread's clock.
TableClock& ThreadTableClock() noexcept;

}  // namespace talvex::uikit::detail

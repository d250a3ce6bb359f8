// The search behind ShowProcessWindow, over the top-level windows as one enumeration saw them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvex::winapi::detail {

// One top-level window, in the system's enumeration order.
struct WindowRow {
  std::uintptr_t hwnd = 0;
  std::uint32_t ownerPid = 0;
  bool visible = false;
  std::string title;  // empty when the window has none, or one too long to read
};

// The state of one pass: the windows of `pid` (any process when 0) that are visible, have a title
// and, with a hint, hold the hint in their lower-cased title.
struct WindowMatch {
  std::uint32_t pid = 0;
  std::string hint;  // trimmed and lower case (ASCII folding, as every name comparison in TALVEX)
  std::vector<std::uintptr_t> hwnds;

  void consider(const WindowRow& row);
};

// The window ShowProcessWindow raises: the first kept by a pass for `pid`; when that keeps none and
// both `pid` and the hint are set, the first kept by a pass over every process (the process may
// have handed its window to a launcher or a child). Nothing when neither pass keeps a window.
std::optional<std::uintptr_t> findProcessWindow(std::span<const WindowRow> windows, std::uint32_t pid,
                                                std::string_view hint);

}  // namespace talvex::winapi::detail

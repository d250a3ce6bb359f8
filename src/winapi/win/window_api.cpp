// Window search and activation over the top-level windows, and window-tree repaints.
#include "winapi/window.hpp"

#include <windows.h>

#include <mutex>
#include <vector>

#include "platform/win/wide_text.hpp"
#include "winapi/detail/window_match.hpp"

namespace talvex::winapi {

namespace {

// Longer titles are treated as none; no window the program looks for has one.
constexpr int kMaxTitleUnits = 4096;
constexpr UINT kRedrawTree = RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME;

std::string windowText(HWND window) {
  // GetWindowTextLengthW function (winuser.h)
  const int length = GetWindowTextLengthW(window);
  if (length <= 0 || length > kMaxTitleUnits) return {};
  std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1);
  // GetWindowTextW function (winuser.h): the units copied, without the terminator.
  const int copied = GetWindowTextW(window, buffer.data(), static_cast<int>(buffer.size()));
  if (copied <= 0) return {};
  return platform::win::utf8(buffer.data(), static_cast<std::size_t>(copied));
}

BOOL CALLBACK collectWindow(HWND window, LPARAM into) {
  auto& rows = *reinterpret_cast<std::vector<detail::WindowRow>*>(into);
  detail::WindowRow row;
  row.hwnd = reinterpret_cast<std::uintptr_t>(window);
  DWORD owner = 0;
  // GetWindowThreadProcessId function (winuser.h)
  GetWindowThreadProcessId(window, &owner);
  row.ownerPid = owner;
  // IsWindowVisible function (winuser.h)
  row.visible = IsWindowVisible(window) != FALSE;
  // Invisible windows never match, so their titles are not worth asking for.
  if (row.visible) row.title = windowText(window);
  rows.push_back(std::move(row));
  return TRUE;
}

std::vector<detail::WindowRow> topLevelWindows() {
  std::vector<detail::WindowRow> rows;
  // EnumWindows function (winuser.h): the callback gets the list through its parameter, so no
  // state is shared between concurrent searches.
  EnumWindows(&collectWindow, reinterpret_cast<LPARAM>(&rows));
  return rows;
}

void raise(HWND window) {
  // ShowWindow function (winuser.h): SW_RESTORE brings a minimised window back.
  ShowWindow(window, SW_RESTORE);
  // BringWindowToTop function (winuser.h)
  BringWindowToTop(window);
  // SetForegroundWindow function (winuser.h)
  SetForegroundWindow(window);
}

}  // namespace

bool ShowProcessWindow(std::uint32_t pid, std::string_view hint) {
  // Two raises at once would fight over the foreground window; callers take turns.
  static std::mutex searchLock;
  const std::lock_guard<std::mutex> hold(searchLock);
  const std::vector<detail::WindowRow> windows = topLevelWindows();
  const std::optional<std::uintptr_t> found = detail::findProcessWindow(windows, pid, hint);
  if (!found) return false;
  const HWND window = reinterpret_cast<HWND>(*found);
  // IsWindow function (winuser.h): the window may have closed since the enumeration.
  if (!IsWindow(window)) return false;
  raise(window);
  return true;
}

bool ActivateWindowByTitle(std::string_view title) {
  if (title.empty()) return false;
  // FindWindowW function (winuser.h): any class, exactly this title.
  const HWND window = FindWindowW(nullptr, platform::win::wide(title).c_str());
  if (window == nullptr) return false;
  raise(window);
  return true;
}

bool ActivateWindowByClassAndTitle(std::string_view className, std::string_view title) {
  if (className.empty() || title.empty()) return false;
  // FindWindowW function (winuser.h): both the class and the title must match exactly.
  const HWND window = FindWindowW(platform::win::wide(className).c_str(), platform::win::wide(title).c_str());
  if (window == nullptr) return false;
  raise(window);
  return true;
}

void RedrawWindowTree(HWND__* window) {
  // RedrawWindow function (winuser.h)
  RedrawWindow(window, nullptr, nullptr, kRedrawTree);
}

}  // namespace talvex::winapi

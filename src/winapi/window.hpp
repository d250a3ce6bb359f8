// Finding and raising top-level windows, and repainting a window tree. Windows builds only: the
// definitions live in win/window_api.cpp.
#pragma once

#include <cstdint>
#include <string_view>

struct HWND__;  // the system's window handle type (HWND is HWND__*), without <windows.h> here

namespace talvex::winapi {

// Raises the first visible, titled top-level window of the process `pid` (any process when 0) whose
// title, lower-cased, holds the trimmed, lower-cased hint (any title when the hint is blank). When
// the process has no such window but both `pid` and the hint are set, the first such window of any
// process is raised instead (emulators often draw their window from a helper process). Restores it,
// brings it to the top and makes it the foreground window; false when none is found or it closed in
// the meantime. Concurrent calls take turns.
bool ShowProcessWindow(std::uint32_t pid, std::string_view hint);

// Restores and raises the top-level window whose title is exactly `title` (any class); false for an
// empty title or when there is none.
bool ActivateWindowByTitle(std::string_view title);

// The same for the top-level window of exactly that class and title, so that a window of another
// program with the same title (a folder window named after the program) is never raised. False when
// either is empty or there is no such window.
bool ActivateWindowByClassAndTitle(std::string_view className, std::string_view title);

// Invalidates, erases and repaints the window, its frame and all its children at once.
void RedrawWindowTree(HWND__* window);

}  // namespace talvex::winapi

// The file drop target: makes a system edit control take files dragged onto it from the shell.
// The control's window procedure is replaced by one shared procedure that turns WM_DROPFILES into
// the list of paths for the control's callback and passes every other message on unchanged. The
// registry of controls is never pruned: a control keeps its entry for the life of the process.
// Window thread only (the registry lock covers the rare installation from another thread).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct HWND__;

namespace talvex::ui {

using DroppedFiles = std::function<void(const std::vector<std::string>& paths)>;

// Makes `edit` a drop target reporting to `onFiles` (may be empty). Again on the same control only
// the callback changes. Nothing for a null window.
void installDropTarget(HWND__* edit, DroppedFiles onFiles);

// The paths of a drop handle (HDROP), whole however long, in the drop's order; none for null or
// for a handle that holds no well-formed drop. The handle is left to its owner.
std::vector<std::string> queryDroppedPaths(void* drop);

// The program runs elevated and the system holds back WM_DROPFILES (and the messages a drag
// sends before it) from the lower integrity level of the user's Explorer: lets them through to
// `window`. installDropTarget does it for its controls; the main window needs it once.
void allowDropsFromExplorer(HWND__* window);

// The shared procedure, as a plain function.
std::intptr_t dropTargetProc(HWND__* window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

}  // namespace talvex::ui

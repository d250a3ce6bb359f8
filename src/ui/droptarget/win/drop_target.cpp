#include "ui/droptarget/win/drop_target.hpp"

#include <windows.h>
#include <shellapi.h>

#include <map>
#include <mutex>
#include <utility>

#include "contracts/format.hpp"
#include "ui/droptarget/drop_log.hpp"
#include "uikit/win/file_drop_event.hpp"

namespace talvex::ui {

namespace {

struct EditDropTarget {
  WNDPROC oldProc = nullptr;
  DroppedFiles onFiles;
};

// The registry: function-local, so the library has no global with a constructor.
struct DropRegistry {
  std::mutex mu;
  std::map<HWND, EditDropTarget> targets;
};

DropRegistry& dropRegistry() {
  static DropRegistry registry;
  return registry;
}

LRESULT CALLBACK sharedDropProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return dropTargetProc(window, message, wParam, lParam);
}

}  // namespace

std::vector<std::string> queryDroppedPaths(void* drop) { return uikit::DroppedPaths(drop); }

void allowDropsFromExplorer(HWND window) {
  if (window == nullptr) return;
  // ChangeWindowMessageFilterEx function (winuser.h): lets a message from a lower integrity level
  // through to this window only. 0x0049 is WM_COPYGLOBALDATA, which the drag's data rides on.
  for (const UINT message : {UINT{WM_DROPFILES}, UINT{WM_COPYDATA}, UINT{0x0049}}) {
    ChangeWindowMessageFilterEx(window, message, MSGFLT_ALLOW, nullptr);
  }
}

void installDropTarget(HWND edit, DroppedFiles onFiles) {
  if (edit == nullptr) return;
  // DragAcceptFiles function (shellapi.h)
  DragAcceptFiles(edit, TRUE);
  allowDropsFromExplorer(edit);
  DropRegistry& registry = dropRegistry();
  std::lock_guard lock(registry.mu);
  if (auto found = registry.targets.find(edit); found != registry.targets.end()) {
    // The first procedure stays: setting ours again would make it its own previous one.
    found->second.onFiles = std::move(onFiles);
    dropLog(contracts::Format("installDropTarget(hwnd=%d) prev=0x%X", reinterpret_cast<std::intptr_t>(edit),
                              reinterpret_cast<std::uintptr_t>(found->second.oldProc)));
    return;
  }
  // SetWindowLongPtrW function (winuser.h): GWLP_WNDPROC returns the procedure replaced.
  const auto previous =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&sharedDropProc)));
  dropLog(contracts::Format("installDropTarget(hwnd=%d) prev=0x%X", reinterpret_cast<std::intptr_t>(edit),
                            reinterpret_cast<std::uintptr_t>(previous)));
  registry.targets[edit] = {previous, std::move(onFiles)};
}

std::intptr_t dropTargetProc(HWND window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  WNDPROC oldProc = nullptr;
  DroppedFiles onFiles;
  bool found = false;
  {
    DropRegistry& registry = dropRegistry();
    std::lock_guard lock(registry.mu);
    if (auto entry = registry.targets.find(window); entry != registry.targets.end()) {
      found = true;
      oldProc = entry->second.oldProc;
      if (message == WM_DROPFILES) onFiles = entry->second.onFiles;
    }
  }
  if (found && message != WM_DROPFILES) return CallWindowProcW(oldProc, window, message, wParam, lParam);
  if (found) {
    auto* drop = reinterpret_cast<HDROP>(wParam);
    const std::vector<std::string> paths = queryDroppedPaths(drop);
    dropLog(contracts::Format("WM_DROPFILES(hwnd=%d, hDrop=%d) 解析到 %d 条: %s",
                              reinterpret_cast<std::intptr_t>(window), static_cast<std::intptr_t>(wParam),
                              static_cast<int>(paths.size()), dropLogPaths(paths)));
    // DragFinish function (shellapi.h): the drop's memory is the receiver's to free.
    DragFinish(drop);
    if (onFiles) onFiles(paths);
    return 0;
  }
  if (message == WM_DROPFILES) {
    dropLog(contracts::Format("WM_DROPFILES(hwnd=%d) 无目标，转发默认过程", reinterpret_cast<std::intptr_t>(window)));
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace talvex::ui

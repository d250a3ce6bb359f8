/*
 * Runs a visitor over every descendant window of a widget through EnumChildWindows. The visitor
 * and a stop flag reach the system callback in a Walk record on the caller's stack.
 */
#include "uikit/win/enumeration.hpp"

#include <windows.h>

#include "uikit/win/trampoline.hpp"

namespace talvex::uikit {

namespace {

struct Walk {
  const std::function<bool(WindowHandle)>* visit;
  bool stopped = false;
};

BOOL CALLBACK visitChild(HWND window, LPARAM context) {
  auto& walk = *reinterpret_cast<Walk*>(context);
  // Trampoline gives false when the visitor throws, so a throw ends the walk just like a false
  // answer.
  const bool more = Trampoline(false, [&] { return (*walk.visit)(window); });
  walk.stopped = !more;
  return more ? TRUE : FALSE;
}

}  // namespace

bool ForEachChildWindow(const Widget& parent, const std::function<bool(WindowHandle)>& visit) {
  if (parent.handle() == nullptr || FailurePending()) return false;
  Walk walk{&visit};
  // EnumChildWindows function (winuser.h): descendants at every depth.
  EnumChildWindows(parent.handle(), visitChild, reinterpret_cast<LPARAM>(&walk));
  // A parent with no children leaves stopped false, so the result is true.
  return !walk.stopped;
}

}  // namespace talvex::uikit

// The frame guard's window procedure over the toolkit's.
#include "ui/frame/win/frame_guard.hpp"

#include <windows.h>

#include <memory>

#include "uikit/win/trampoline.hpp"

namespace talvex::ui {

namespace {

// The window property that finds a window's guard from its procedure.
constexpr wchar_t kGuardProperty[] = L"TALVEX.FrameGuard";

FrameGuard* guardOf(HWND window) {
  // GetPropW function (winuser.h)
  return static_cast<FrameGuard*>(GetPropW(window, kGuardProperty));
}

ScreenRect fromRect(const RECT& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

bool clientSize(HWND window, std::int32_t& width, std::int32_t& height) {
  RECT client{};
  // GetClientRect function (winuser.h): left and top are 0.
  if (!GetClientRect(window, &client)) return false;
  width = client.right - client.left;
  height = client.bottom - client.top;
  return true;
}

LRESULT passOn(const FrameGuard* guard, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (guard == nullptr || guard->oldProc == 0) return 0;
  // CallWindowProcW function (winuser.h)
  return CallWindowProcW(reinterpret_cast<WNDPROC>(guard->oldProc), window, message, wParam, lParam);
}

// Frees the guard as its window goes, after putting the old procedure back for the rest of the
// window's destruction.
LRESULT detach(FrameGuard* guard, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const std::intptr_t oldProc = guard->oldProc;
  // SetWindowLongPtrW function (winuser.h); RemovePropW function (winuser.h)
  SetWindowLongPtrW(window, GWLP_WNDPROC, oldProc);
  RemovePropW(window, kGuardProperty);
  delete guard;
  // CallWindowProcW function (winuser.h)
  return CallWindowProcW(reinterpret_cast<WNDPROC>(oldProc), window, message, wParam, lParam);
}

LRESULT CALLBACK frameWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  FrameGuard* guard = guardOf(window);
  switch (message) {
    case WM_MOUSEWHEEL: {
      const bool handled = uikit::Trampoline(false, [wParam] {
        const std::function<bool(std::uintptr_t)>& hook = wheelHook();
        return hook && hook(static_cast<std::uintptr_t>(wParam));
      });
      if (handled) return 0;
      break;
    }
    case WM_SIZING:
      if (guard == nullptr || lParam == 0) break;
      {
        auto* asked = reinterpret_cast<RECT*>(lParam);
        ScreenRect rect = fromRect(*asked);
        guard->onSizing(static_cast<int>(wParam), rect);
        *asked = {rect.left, rect.top, rect.right, rect.bottom};
      }
      return TRUE;
    case WM_EXITSIZEMOVE:
      if (guard != nullptr && guard->onResizeEnd) uikit::Trampoline([guard] { guard->onResizeEnd(); });
      break;
    case WM_NCDESTROY:
      if (guard != nullptr) return detach(guard, window, message, wParam, lParam);
      break;
    default:
      break;
  }
  return passOn(guard, window, message, wParam, lParam);
}

void dropMaximizeBox(HWND window) {
  // GetWindowLongPtrW function (winuser.h)
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  // SetWindowLongPtrW function (winuser.h)
  SetWindowLongPtrW(window, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_MAXIMIZEBOX));
  // SetWindowPos function (winuser.h): SWP_FRAMECHANGED applies the new style; the window keeps
  // its place, size, z-order and activation.
  SetWindowPos(window, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

}  // namespace

void FrameGuard::onSizing(int edge, ScreenRect& rect) const {
  if (!(ratio > 0)) return;
  std::int32_t cw = 0;
  std::int32_t ch = 0;
  if (!clientSize(mw, cw, ch)) return;
  rect = applyAspect(rect, edge, frameW, frameH, ratio, cw, ch, minClient.width, minClient.height);
}

FrameExtent measureFrame(HWND__* window) {
  RECT outer{};
  RECT client{};
  // GetWindowRect, GetClientRect functions (winuser.h)
  if (!GetWindowRect(window, &outer) || !GetClientRect(window, &client)) return {};
  return frameExtent(fromRect(outer), fromRect(client));
}

FrameGuard* attachFrameGuard(HWND__* window, uikit::Size minClient) {
  if (window == nullptr) return nullptr;
  if (FrameGuard* attached = guardOf(window)) return attached;
  auto guard = std::make_unique<FrameGuard>();
  guard->mw = window;
  guard->minClient = minClient;
  std::int32_t cw = 0;
  std::int32_t ch = 0;
  if (!clientSize(window, cw, ch)) cw = ch = 0;
  guard->ratio = initialRatio(cw, ch);
  dropMaximizeBox(window);
  const FrameExtent frame = measureFrame(window);
  guard->frameW = frame.width;
  guard->frameH = frame.height;
  // GetWindowLongPtrW function (winuser.h): the procedure is kept before it is replaced, so that
  // no message can reach frameWndProc without one to pass on to.
  guard->oldProc = GetWindowLongPtrW(window, GWLP_WNDPROC);
  // SetPropW function (winuser.h)
  if (guard->oldProc == 0 || !SetPropW(window, kGuardProperty, guard.get())) return nullptr;
  // SetWindowLongPtrW function (winuser.h): the previous procedure, 0 on failure.
  if (SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&frameWndProc)) == 0) {
    RemovePropW(window, kGuardProperty);
    return nullptr;
  }
  return guard.release();
}

std::function<bool(std::uintptr_t)>& wheelHook() {
  static std::function<bool(std::uintptr_t)> hook;
  return hook;
}

}  // namespace talvex::ui

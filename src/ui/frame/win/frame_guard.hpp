// The frame guard: a subclass of the main window's procedure that keeps the client area's
// proportions and a smallest client size while the user drags an edge or a corner (sizing_ratio.hpp's
// arithmetic), reports the end of a sizing or moving drag, takes the maximize box away, and hands
// mouse-wheel messages to wheelHook first. Windows builds only; window thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "ui/frame/sizing_ratio.hpp"
#include "ui/placement/screen_rect.hpp"
#include "uikit/geometry.hpp"

struct HWND__;

namespace talvex::ui {

// One per guarded window, owned by the window: it is freed, and the old procedure put back, when the
// window is destroyed.
struct FrameGuard {
  HWND__* mw = nullptr;
  std::intptr_t oldProc = 0;    // the procedure replaced; what the guard does not keep goes there
  std::int32_t frameW = 0;      // window size less client size, measured once when attached
  std::int32_t frameH = 0;
  double ratio = 0;             // client width / client height that sizing keeps
  uikit::Size minClient;        // pixels
  std::function<void()> onResizeEnd;  // after a sizing or moving drag; a failure reaches the message loop

  // Replaces `rect` (the window rectangle a sizing message carries) with applyAspect's.
  void onSizing(int edge, ScreenRect& rect) const;
};

// Guards `window` with the smallest client size `minClient` (pixels). The ratio is the client
// size's at this moment (1244 : 701 when it is empty). Returns the window's guard (the one already
// attached when called again), or null without a window or when the procedure cannot be replaced.
FrameGuard* attachFrameGuard(HWND__* window, uikit::Size minClient);

// The window and client sizes' difference, each at least 0; 0 × 0 when either cannot be read.
FrameExtent measureFrame(HWND__* window);

// Set by the settings page, for every guarded window: called with a wheel message's first
// parameter; true counts the message as handled. Empty: every wheel message goes on.
std::function<bool(std::uintptr_t)>& wheelHook();

}  // namespace talvex::ui

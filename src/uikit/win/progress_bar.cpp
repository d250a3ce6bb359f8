#include "uikit/win/progress_bar.hpp"

#include <windows.h>

#include <commctrl.h>

#include "uikit/dpi.hpp"
#include "uikit/win/composite.hpp"

namespace talvex::uikit {
namespace {

constexpr int kBarWidth = 160;
constexpr int kBarHeight = 8;

}  // namespace

ProgressBar::ProgressBar(Composite& parent) : Widget(&parent) {
  createControl(PROGRESS_CLASSW, WS_VISIBLE, 0);
  setRange(0, 100);
  setPosition(0);
}

void ProgressBar::setRange(int minimum, int maximum) {
  // PBM_SETRANGE32 message: the full int range, not PBM_SETRANGE's 16 bits.
  if (handle() != nullptr) SendMessageW(handle(), PBM_SETRANGE32, minimum, maximum);
}

void ProgressBar::setPosition(int position) {
  // PBM_SETPOS message: the control clamps the position to its range.
  if (handle() != nullptr) SendMessageW(handle(), PBM_SETPOS, position, 0);
}

int ProgressBar::position() const {
  // PBM_GETPOS message.
  return handle() == nullptr ? 0 : static_cast<int>(SendMessageW(handle(), PBM_GETPOS, 0, 0));
}

LayoutItem ProgressBar::contentItem(int dpi) const {
  LayoutItem item;
  item.ideal = {ScaleForDpi(kBarWidth, dpi), ScaleForDpi(kBarHeight, dpi)};
  item.minimum = {0, item.ideal.height};
  item.horizontal = {.shrink = true, .grow = true};
  return item;
}

}  // namespace talvex::uikit

/*
 * Keeps one child Composite as the scrolled content and scrolls by moving it to negative offsets
 * inside the viewport. layoutChildren sizes the content from its layout's ideal size, sets each
 * bar's range and page from that and the viewport, then places it. Scroll bar messages, the wheel
 * and setPosition all go through scrollTo, which clamps the position and moves the content again.
 * The scroll bars' positions are the only record of where the content sits.
 */
#include "uikit/win/scroll_view.hpp"

#include <windows.h>

#include <algorithm>

#include "uikit/dpi.hpp"

namespace talvex::uikit {

namespace {

// One wheel notch or line arrow scrolls this far at 96 DPI.
constexpr int kScrollLine = 20;
constexpr int kWheelNotch = WHEEL_DELTA;

SCROLLINFO readBar(HWND window, int bar) {
  SCROLLINFO info{sizeof info, SIF_ALL};
  // With no window or a failed GetScrollInfo the info is zeroed, so the position and the largest
  // position both read 0.
  if (window == nullptr || !GetScrollInfo(window, bar, &info)) return SCROLLINFO{sizeof info, 0};
  return info;
}

int largestPosition(const SCROLLINFO& info) {
  // With range 0..nMax and page nPage: content 500 high in a 200-high viewport sets nMax 499 and
  // nPage 200, so the largest position is 499 − 200 + 1 = 300; content no taller than the page
  // gives 0.
  return std::max(0, info.nMax - static_cast<int>(info.nPage) + 1);
}

}  // namespace

ScrollView::ScrollView(Composite& parent) : Composite(parent, WS_VSCROLL | WS_HSCROLL) {
  content_ = &add<Composite>();
}

void ScrollView::setHorizontalScrolling(bool enabled) {
  horizontal_ = enabled;
  if (handle() != nullptr) ShowScrollBar(handle(), SB_HORZ, enabled);
  requestLayout();
}

int ScrollView::position() const { return readBar(handle(), SB_VERT).nPos; }

int ScrollView::maximumPosition() const { return largestPosition(readBar(handle(), SB_VERT)); }

void ScrollView::setPosition(int pixels) { scrollTo(SB_VERT, pixels); }

void ScrollView::scrollTo(int bar, int pixels) {
  if (handle() == nullptr) return;
  const SCROLLINFO info = readBar(handle(), bar);
  SCROLLINFO next{sizeof next, SIF_POS};
  // Clamping here keeps SB_BOTTOM's nMax, a thumb position or a wheel overshoot within 0 and the
  // largest position.
  next.nPos = std::clamp(pixels, 0, largestPosition(info));
  SetScrollInfo(handle(), bar, &next, TRUE);
  placeContent();
}

void ScrollView::placeContent() {
  if (content_ == nullptr || content_->handle() == nullptr) return;
  const int x = horizontal_ ? readBar(handle(), SB_HORZ).nPos : 0;
  SetWindowPos(content_->handle(), nullptr, -x, -position(), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ScrollView::layoutChildren() {
  if (handle() == nullptr || content_ == nullptr || content_->handle() == nullptr) return;
  const int currentDpi = dpi();
  const LayoutItem wanted = content_->layoutItem(currentDpi);
  const Size view = clientSize();
  // Without horizontal scrolling the content takes exactly the viewport's width, so only its
  // height can overflow; either way it is never smaller than the viewport.
  const Size size{horizontal_ ? std::max(view.width, wanted.ideal.width) : view.width,
                  std::max(view.height, wanted.ideal.height)};
  // SIF_DISABLENOSCROLL: a bar that has nothing to scroll stays, disabled, so the viewport's size
  // does not change with the content's (which would lay out again).
  SCROLLINFO vertical{sizeof vertical, SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL, 0, size.height - 1,
                      static_cast<UINT>(std::max(view.height, 0))};
  SetScrollInfo(handle(), SB_VERT, &vertical, TRUE);
  if (horizontal_) {
    SCROLLINFO across{sizeof across, SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL, 0, size.width - 1,
                      static_cast<UINT>(std::max(view.width, 0))};
    SetScrollInfo(handle(), SB_HORZ, &across, TRUE);
  }
  const int x = horizontal_ ? readBar(handle(), SB_HORZ).nPos : 0;
  // The content sits at the negated bar positions: a vertical position of 120 puts its top at
  // −120.
  content_->setBounds({-x, -position(), size.width, size.height});
  content_->layoutChildren();
}

LayoutItem ScrollView::contentItem(int dpi) const {
  LayoutItem item;
  if (content_ == nullptr) return item;
  const LayoutItem wanted = content_->layoutItem(dpi);
  const int bar = GetSystemMetrics(SM_CXVSCROLL);
  // The ideal width leaves room for the vertical bar; the ideal height is the content's, capped at
  // 200 at 96 DPI, so tall content asks for a smaller viewport and scrolls.
  item.ideal = {wanted.ideal.width + bar, std::min(wanted.ideal.height, ScaleForDpi(200, dpi))};
  item.minimum = {horizontal_ ? ScaleForDpi(40, dpi) : wanted.minimum.width + bar, ScaleForDpi(40, dpi)};
  item.horizontal = item.vertical = Give{.shrink = true, .grow = true};
  return item;
}

std::optional<std::intptr_t> ScrollView::handleMessage(const Message& message) {
  switch (message.id) {
    case WM_SIZE:
      // A new viewport size changes the pages and the content's size, so layout is redone at once.
      layoutChildren();
      return 0;
    case WM_VSCROLL:
    case WM_HSCROLL: {
      const int bar = message.id == WM_VSCROLL ? SB_VERT : SB_HORZ;
      const SCROLLINFO info = readBar(handle(), bar);
      const int line = ScaleForDpi(kScrollLine, dpi());
      int target = info.nPos;
      switch (LOWORD(message.wParam)) {
        case SB_LINEUP:
          target -= line;
          break;
        case SB_LINEDOWN:
          target += line;
          break;
        case SB_PAGEUP:
          target -= static_cast<int>(info.nPage);
          break;
        case SB_PAGEDOWN:
          target += static_cast<int>(info.nPage);
          break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
          // nTrackPos, read with SIF_ALL, is where the thumb is being dragged.
          target = info.nTrackPos;
          break;
        case SB_TOP:
          target = 0;
          break;
        case SB_BOTTOM:
          target = info.nMax;
          break;
        default:
          return 0;
      }
      scrollTo(bar, target);
      return 0;
    }
    case WM_MOUSEWHEEL: {
      const int notches = GET_WHEEL_DELTA_WPARAM(message.wParam) / kWheelNotch;
      // A delta below one notch gives 0 through integer division (60 / 120 = 0) and the message is
      // left unhandled.
      if (notches == 0 || maximumPosition() == 0) return std::nullopt;  // the parent may scroll instead
      // Each notch scrolls three lines: a delta of +240 is 2 notches, which at 96 DPI moves up 2 ×
      // 3 × 20 = 120 pixels, clamped by scrollTo.
      setPosition(position() - notches * 3 * ScaleForDpi(kScrollLine, dpi()));
      return 0;
    }
    default:
      return Composite::handleMessage(message);
  }
}

}  // namespace talvex::uikit

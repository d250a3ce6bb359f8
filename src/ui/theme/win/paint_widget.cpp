/*
 * Implements an owner-drawn window class whose messages drive a small state machine. WM_MOUSEMOVE
 * sets hover and asks for one leave notice. WM_LBUTTONDOWN sets pressed and captures the mouse.
 * WM_LBUTTONUP fires the click only when the press began here and the release lands inside. Every
 * state change invalidates the window, so paintFn redraws it with the current flags. Fonts are
 * made lazily per DPI and freed on a DPI change, on WM_DESTROY and in the destructor.
 */
#include "ui/theme/win/paint_widget.hpp"

#include <windowsx.h>

#include "ui/theme/fixed_layout_item.hpp"
#include "ui/theme/win/theme.hpp"

namespace talvex::ui {

uikit::StartupCallback paintWidgetStartup() {
  return [](uikit::Application& application) { application.registerClass(kPaintWidgetClass, 0); };
}

void ClickEvent::publish() const {
  // A handler may attach another; the copy keeps this click's list.
  const std::vector<std::function<void()>> handlers = handlers_;
  for (const auto& handler : handlers) handler();
}

PaintWidget::PaintWidget(uikit::Composite& parent, int width, int height) : Widget(&parent), size{width, height} {
  createWindow(kPaintWidgetClass, WS_CHILD | WS_VISIBLE, 0, {});
}

PaintWidget::PaintWidget(TopLevel, int width, int height, DWORD style, DWORD extendedStyle)
    : Widget(nullptr), size{width, height} {
  createWindow(kPaintWidgetClass, style, extendedStyle, {0, 0, width, height});
}

PaintWidget::~PaintWidget() { deleteFonts(); }

void PaintWidget::deleteFonts() {
  // Both slots are reset to null, so the destructor that runs after WM_DESTROY deletes nothing
  // twice.
  if (font_ != nullptr) DeleteObject(font_);
  if (fontBold_ != nullptr) DeleteObject(fontBold_);
  font_ = nullptr;
  fontBold_ = nullptr;
}

HFONT PaintWidget::textFont(int dpi, bool bold) {
  // A DPI change drops both cached fonts, so a window moved to 144 DPI makes its next fonts for
  // 144.
  if (dpi != fontDPI_) {
    deleteFonts();
    fontDPI_ = dpi;
  }
  HFONT& slot = bold ? fontBold_ : font_;
  // A font that could not be made stays null and is tried again on the next call.
  if (slot == nullptr) slot = uiFont(dpi, bold);
  return slot;
}

bool PaintWidget::hitTest(LPARAM position) const {
  const int x = GET_X_LPARAM(position);
  const int y = GET_Y_LPARAM(position);
  // Negative coordinates come from a release left of or above the window while the mouse is
  // captured.
  if (x < 0 || y < 0) return false;
  const uikit::Size client = clientSize();
  return x < client.width && y < client.height;
}

void PaintWidget::repaint() {
  if (handle() != nullptr) InvalidateRect(handle(), nullptr, FALSE);
}

uikit::LayoutItem PaintWidget::contentItem(int dpi) const { return fixedLayoutItem(size, dpi); }

namespace {

// The widget and the window it lies in both take input.
bool takesInput(HWND window) {
  if (IsWindowEnabled(window) == FALSE) return false;
  HWND parent = GetParent(window);
  // Without a parent, only the widget's own enabled state counts.
  return parent == nullptr || IsWindowEnabled(parent) != FALSE;
}

}  // namespace

std::optional<std::intptr_t> PaintWidget::handleMessage(const uikit::Message& message) {
  HWND window = handle();
  switch (message.id) {
    case WM_DESTROY:
      deleteFonts();
      return Widget::handleMessage(message);
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      HDC dc = BeginPaint(window, &paint);
      // EndPaint runs even when nothing was drawn, so the update region is still validated.
      if (dc != nullptr && paintFn) paintFn(dc, paint.rcPaint, dpi());
      EndPaint(window, &paint);
      return 0;
    }
    case WM_SETCURSOR:
      if (LOWORD(message.lParam) == HTCLIENT && takesInput(window)) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      return Widget::handleMessage(message);
    case WM_ERASEBKGND:
      return 1;  // the paint function covers everything
    case WM_MOUSEMOVE:
      // Only the first move after entering starts tracking; the leave notice comes once, so
      // WM_MOUSELEAVE clears hover and the next move tracks again.
      if (!hover) {
        hover = true;
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, window, 0};
        // TrackMouseEvent function (winuser.h): one WM_MOUSELEAVE when the pointer leaves.
        TrackMouseEvent(&track);
        repaint();
      }
      return 0;
    case WM_LBUTTONDOWN:
      // A press on a disabled widget, or on one in a disabled parent, leaves pressed false, so the
      // release does not click.
      if (takesInput(window)) {
        pressed = true;
        SetFocus(window);
        // Capture keeps the release coming here even when the button is let go outside the window.
        SetCapture(window);
        repaint();
      }
      return 0;
    case WM_LBUTTONUP: {
      // Pressed is cleared and capture released before the click runs, so a handler always finds
      // the widget idle.
      const bool wasPressed = pressed;
      pressed = false;
      if (GetCapture() == window) ReleaseCapture();
      repaint();
      if (wasPressed && hitTest(message.lParam)) {
        // onClick replaces the Clicked handlers entirely; while it is set, attached handlers never
        // run.
        if (onClick) {
          onClick();
        } else {
          pub.publish();
        }
      }
      return 0;
    }
    case WM_MOUSELEAVE:
      hover = false;
      // Leaving also clears pressed, so a release after the leave notice does not click.
      pressed = false;
      repaint();
      return 0;
    default:
      return Widget::handleMessage(message);
  }
}

contracts::Result<PaintWidget*> newPaintWidget(uikit::Composite& parent, int width, int height) {
  try {
    // Turns the throwing constructor into a Result for callers that do not catch.
    return &parent.add<PaintWidget>(width, height);
  } catch (const contracts::Error& error) {
    return error;
  }
}

}  // namespace talvex::ui

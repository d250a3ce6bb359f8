/*
 * A single ToastWindow, kept in a function-local slot, serves every showToast. showToast folds the
 * text to one line, makes the window when needed, measures the text with a temporary uiFont,
 * places the pop-up over the owner's client area and shows it without activating it. Each show
 * raises gen and restarts a hide timer whose id is that generation, so only the latest show's
 * timer hides the window. Paint draws the rounded body over the colour key that the layered window
 * leaves out.
 */
#include "ui/toast/win/toast.hpp"

#include <memory>
#include <utility>

#include "contracts/error.hpp"
#include "contracts/text.hpp"
#include "ui/theme/colours.hpp"
#include "ui/theme/win/gdi.hpp"
#include "ui/theme/win/theme.hpp"

namespace talvex::ui {

namespace {

// Clicks go through at the system level as well as by the hit-test answer: hit-testing across
// windows alone loses them under Wine (they reach neither the toast nor the window below).
constexpr DWORD kToastStyle = WS_POPUP;
// WS_EX_TOOLWINDOW keeps the pop-up off the taskbar, and WS_EX_NOACTIVATE keeps it from taking
// activation.
constexpr DWORD kToastExtendedStyle = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT;

// Window thread only, like the toast itself.
std::unique_ptr<ToastWindow>& toastSlot() {
  static std::unique_ptr<ToastWindow> toast;
  return toast;
}

ToastObserver& toastObserver() {
  static ToastObserver observer;
  return observer;
}

}  // namespace

ToastWindow::ToastWindow() : PaintWidget(TopLevel{}, 240, 40, kToastStyle, kToastExtendedStyle) {
  paintFn = [this](HDC dc, const RECT& update, int dpi) { paint(dc, update, dpi); };
  // SetLayeredWindowAttributes function (winuser.h): LWA_COLORKEY leaves the key's pixels out.
  if (!SetLayeredWindowAttributes(handle(), RGB(kToastColourKey.red, kToastColourKey.green, kToastColourKey.blue), 0,
                                  LWA_COLORKEY)) {
    // When the colour key cannot be set, the layered style is dropped so that the window is still
    // drawn; its corners then show the key colour.
    const LONG_PTR extended = GetWindowLongPtrW(handle(), GWL_EXSTYLE);
    SetWindowLongPtrW(handle(), GWL_EXSTYLE, extended & ~static_cast<LONG_PTR>(WS_EX_LAYERED));
  }
}

void ToastWindow::paint(HDC dc, const RECT& /*update*/, int dpi) {
  RECT client{};
  if (GetClientRect(handle(), &client) == FALSE) return;
  // The key colour goes down first, so the corner pixels outside the rounded body become
  // see-through.
  gdiFillRect(dc, client, kToastColourKey);
  const Colour body = toastColour(kind);
  gdiRoundRect(dc, client, body, body, toastCornerRadius(dpi));
  const int margin = toastTextMargin(dpi);
  const RECT textArea{client.left + margin, client.top, client.right - margin, client.bottom};
  gdiDrawText(dc, text, textFont(dpi, false), kWhite, textArea,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
}

std::optional<std::intptr_t> ToastWindow::handleMessage(const uikit::Message& message) {
  switch (message.id) {
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    case WM_TIMER: {
      const auto id = static_cast<UINT_PTR>(message.wParam);
      KillTimer(handle(), id);
      // Each timer is killed on its first WM_TIMER, so any one hide fires at most once.
      if (id == timer_) timer_ = 0;
      // A timer of an earlier show, come late, leaves the newer toast alone.
      if (id == static_cast<UINT_PTR>(gen)) ShowWindow(handle(), SW_HIDE);
      return 0;
    }
    default:
      return PaintWidget::handleMessage(message);
  }
}

void ToastWindow::restartHideTimer() {
  if (timer_ != 0) KillTimer(handle(), timer_);
  // The id is the generation, so that a late WM_TIMER names the show it belongs to; never 0.
  timer_ = static_cast<UINT_PTR>(gen);
  // gen is 0 only if no show has raised it yet. It is raised to 1 here because an id of 0 means no
  // timer.
  if (timer_ == 0) timer_ = static_cast<UINT_PTR>(++gen);
  // SetTimer function (winuser.h): WM_TIMER to this window on its own thread.
  if (SetTimer(handle(), timer_, static_cast<UINT>(kToastShowTime.count()), nullptr) == 0) timer_ = 0;
}

ToastWindow* ensureToastWindow() {
  std::unique_ptr<ToastWindow>& toast = toastSlot();
  // A ToastWindow whose window was destroyed is replaced rather than reused.
  if (toast != nullptr && toast->handle() != nullptr) return toast.get();
  try {
    toast = std::make_unique<ToastWindow>();
  } catch (const contracts::Error&) {
    // On a throw the assignment never ran, so the old toast, whose window is gone, is released
    // here.
    toast.reset();
    return nullptr;
  }
  return toast.get();
}

uikit::Size toastTextPixels(std::string_view text, int dpi) {
  std::optional<uikit::Size> measured;
  // The text is measured on the screen DC with a font made for `dpi` and deleted at the end, so
  // each call adds one to uiFontsMade.
  HFONT font = uiFont(dpi, false);
  HDC screen = GetDC(nullptr);
  if (font != nullptr && screen != nullptr) {
    const std::u16string wide = contracts::Utf8ToUtf16(text);
    const HGDIOBJ previous = SelectObject(screen, font);
    SIZE extent{};
    // GetTextExtentPoint32W function (wingdi.h): the whole string on one line.
    if (GetTextExtentPoint32W(screen, reinterpret_cast<const wchar_t*>(wide.c_str()), static_cast<int>(wide.size()),
                              &extent)) {
      measured = uikit::Size{extent.cx, extent.cy};
    }
    // The screen DC's own font is put back before the DC is released.
    SelectObject(screen, previous);
  }
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  if (font != nullptr) DeleteObject(font);
  // On any failure `measured` stays empty, and toastTextPixelsFrom falls back to 7 units a code
  // point and the 14-unit line height.
  return toastTextPixelsFrom(measured, contracts::RuneCount(text), dpi);
}

void showToast(const uikit::Widget& owner, std::string_view text, ToastKind kind) {
  HWND window = owner.handle();
  if (window == nullptr) return;
  const std::string line = oneLine(text, kToastLargestText);
  if (line.empty()) return;
  ToastWindow* toast = ensureToastWindow();
  if (toast == nullptr) return;
  RECT client{};
  // An owner whose client area is empty or cannot be read gets no toast, and the toast window is
  // left as it was.
  if (GetClientRect(window, &client) == FALSE || client.right <= 0 || client.bottom <= 0) return;
  POINT origin{0, 0};
  if (ClientToScreen(window, &origin) == FALSE) return;

  const int dpi = owner.dpi();
  const uikit::Rect placed =
      toastPlacement({client.right, client.bottom}, origin.x, origin.y, toastTextPixels(line, dpi), dpi);
  toast->text = line;
  toast->kind = kind;
  toast->ownerDpi_ = dpi;
  // gen is raised before restartHideTimer, which takes the new generation as its timer id.
  ++toast->gen;
  HWND popup = toast->handle();
  SetWindowPos(popup, HWND_TOP, placed.x, placed.y, placed.width, placed.height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  InvalidateRect(popup, nullptr, TRUE);
  toast->restartHideTimer();
  if (toastObserver()) toastObserver()(line, kind);
}

void notifyInfo(const uikit::Widget& owner, std::string_view text) { showToast(owner, text, toastInfo); }
void notifyOK(const uikit::Widget& owner, std::string_view text) { showToast(owner, text, toastSuccess); }
void notifyErr(const uikit::Widget& owner, std::string_view text) { showToast(owner, text, toastError); }

void SetToastObserverForTest(ToastObserver observer) { toastObserver() = std::move(observer); }

}  // namespace talvex::ui

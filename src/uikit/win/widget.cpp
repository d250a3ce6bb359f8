/*
 * Connects system windows to Widget objects and carries out the widget's window calls. A
 * toolkit-class window is attached in WM_NCCREATE from the Widget pointer passed as its creation
 * parameter; a system control is attached after it is created and subclassed, with the pointer as
 * its subclass data. Both paths end in WidgetAccess::dispatch, which gives each message to
 * handleMessage and falls back to the default handling. A window property leads from a window back
 * to its widget. Detaching, in WM_NCDESTROY or in the destructor, removes the property and nulls
 * handle_, and each Widget call then returns early.
 */
#include "uikit/win/widget.hpp"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <vector>

#include "contracts/error.hpp"
#include "contracts/format.hpp"
#include "platform/system_error.hpp"
#include "platform/win/wide_text.hpp"
#include "uikit/errors.hpp"
#include "uikit/win/composite.hpp"
#include "uikit/win/detail/font_handle.hpp"
#include "uikit/win/detail/procedures.hpp"
#include "uikit/win/detail/system_dpi.hpp"
#include "uikit/win/trampoline.hpp"

namespace talvex::uikit {

namespace detail {

namespace {

// The window property that leads from a window to its Widget.
constexpr wchar_t kWidgetProperty[] = L"talvex.uikit.widget";
// RemoveWindowSubclass must name the same procedure and id that SetWindowSubclass used, so both
// use this one constant.
constexpr UINT_PTR kSubclassId = 1;

}  // namespace

// A friend of Widget, so the window procedures can set handle_ and subclassed_.
struct WidgetAccess {
  static void attach(Widget& widget, HWND window) {
    // handle_ is set before the property, so calls made while creation messages are still arriving
    // already see the window.
    widget.handle_ = window;
    // SetPropW function (winuser.h)
    SetPropW(window, kWidgetProperty, &widget);
  }

  // Cuts the window loose from the widget: later messages get only the default handling.
  static void detach(Widget& widget) {
    HWND window = widget.handle_;
    // A second detach does nothing; this happens when the destructor runs after WM_NCDESTROY.
    if (window == nullptr) return;
    RemovePropW(window, kWidgetProperty);
    // RemoveWindowSubclass function (commctrl.h)
    if (widget.subclassed_) RemoveWindowSubclass(window, SubclassProcedure, kSubclassId);
    // Cleared last: from here on, every Widget call sees no window.
    widget.handle_ = nullptr;
  }

  // Every message of an attached window passes through here, whether it came from the shared
  // procedure or the subclass procedure.
  static LRESULT dispatch(Widget& widget, HWND window, UINT id, WPARAM wParam, LPARAM lParam) {
    const Message message{id, wParam, lParam};
    // WM_NCDESTROY is the window's last message, so the widget lets go here; this is how it ends
    // up without a handle when the window goes first.
    if (id == WM_NCDESTROY) {
      const bool subclassed = widget.subclassed_;
      detach(widget);
      return subclassed ? DefSubclassProc(window, id, wParam, lParam) : DefWindowProcW(window, id, wParam, lParam);
    }
    // handleMessage runs under Trampoline with an empty answer as its first argument; an empty
    // answer means the handler left the message to the default handling.
    const std::optional<std::intptr_t> answer =
        Trampoline(std::optional<std::intptr_t>(), [&] { return widget.handleMessage(message); });
    // The handler may have destroyed the window (and so detached it): answer for the window, not the widget.
    if (answer.has_value()) return static_cast<LRESULT>(*answer);
    // If the handler destroyed the window, handle_ is now null and defaultHandling would just
    // return 0, so the window itself gets DefWindowProcW.
    if (widget.handle_ != window) return DefWindowProcW(window, id, wParam, lParam);
    return static_cast<LRESULT>(widget.defaultHandling(message));
  }
};

// Null before attach and after detach, since the property exists only between the two.
void* WidgetLookup::find(HWND window) { return GetPropW(window, kWidgetProperty); }

LRESULT CALLBACK SharedWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    // The pointer is the last argument of CreateWindowExW in createWindow and
    // createMessageOnlyWindow.
    if (auto* widget = static_cast<Widget*>(create->lpCreateParams)) WidgetAccess::attach(*widget, window);
  }
  auto* widget = static_cast<Widget*>(WidgetLookup::find(window));
  // Messages that arrive before WM_NCCREATE, or after detach, find no widget and get only
  // DefWindowProcW.
  if (widget == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return WidgetAccess::dispatch(*widget, window, message, wParam, lParam);
}

LRESULT CALLBACK SubclassProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR /*id*/,
                                   DWORD_PTR widget) {
  // The subclass data is the Widget pointer that createControl gave to SetWindowSubclass.
  return WidgetAccess::dispatch(*reinterpret_cast<Widget*>(widget), window, message, wParam, lParam);
}

}  // namespace detail

namespace {

contracts::Error creationError(std::string_view className) {
  // Read first, before any other call can overwrite the thread's last error.
  const DWORD code = GetLastError();
  return contracts::Error(
      contracts::Format(kSystemCallFormat, "CreateWindowExW", className, platform::SystemErrorText(code)),
      kWindowCreationFailed);
}

}  // namespace

// No window yet: the derived constructor makes it, and every call until then returns early.
Widget::Widget(Composite* parent) : parent_(parent) {}

Widget::~Widget() {
  HWND window = handle_;
  if (window == nullptr) return;
  // Detached first: the messages of the destruction must not reach a half-destroyed widget.
  detail::WidgetAccess::detach(*this);
  // Because the widget is already detached, WM_DESTROY and WM_NCDESTROY of this window get only
  // the default handling.
  DestroyWindow(window);
}

void Widget::createWindow(std::string_view className, std::uint32_t style, std::uint32_t extendedStyle,
                          Rect bounds, WindowHandle owner) {
  const std::wstring wideClass = platform::win::wide(className);
  // The parent composite's window wins over `owner`, so an owner applies to top-level windows
  // only.
  HWND parentWindow = parent_ != nullptr ? parent_->handle() : owner;
  // CreateWindowExW function (winuser.h): the shared procedure attaches the window in WM_NCCREATE.
  HWND window = CreateWindowExW(extendedStyle, wideClass.c_str(), L"", style, bounds.x, bounds.y, bounds.width,
                                bounds.height, parentWindow, nullptr, GetModuleHandleW(nullptr), this);
  if (window == nullptr) throw creationError(className);
  // A child takes its parent's font now; a top-level window gets WM_SETFONT later, through
  // setFont.
  if (parent_ != nullptr) SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font()), FALSE);
}

void Widget::createMessageOnlyWindow(std::string_view className) {
  const std::wstring wideClass = platform::win::wide(className);
  // HWND_MESSAGE as the parent makes a message-only window. handle_ is set by WM_NCCREATE during
  // this call.
  HWND window = CreateWindowExW(0, wideClass.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), this);
  if (window == nullptr) throw creationError(className);
}

// Controls belong to system classes whose procedures ignore our creation parameter, so the widget
// is attached once CreateWindowExW has returned. Messages sent during the control's creation reach
// only its own procedure. The control starts at zero size until the first layout places it.
void Widget::createControl(const wchar_t* className, std::uint32_t style, std::uint32_t extendedStyle) {
  HWND window = CreateWindowExW(extendedStyle, className, L"", style | WS_CHILD, 0, 0, 0, 0,
                                parent_ != nullptr ? parent_->handle() : nullptr, nullptr, GetModuleHandleW(nullptr),
                                nullptr);
  if (window == nullptr) throw creationError(platform::win::utf8(className));
  detail::WidgetAccess::attach(*this, window);
  // SetWindowSubclass function (commctrl.h): the control's messages pass through SubclassProcedure.
  if (!SetWindowSubclass(window, detail::SubclassProcedure, detail::kSubclassId, reinterpret_cast<DWORD_PTR>(this))) {
    // The error is built before detach and DestroyWindow, which could change the last error.
    const contracts::Error error = creationError(platform::win::utf8(className));
    detail::WidgetAccess::detach(*this);
    DestroyWindow(window);
    throw error;
  }
  // Set only after subclassing succeeds, so that detach and defaultHandling go through the
  // subclass path only when one exists.
  subclassed_ = true;
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font()), FALSE);
}

void Widget::setVisible(bool visible) {
  // Nothing happens when the flag already matches, which also avoids an extra layout.
  if (handle_ == nullptr || visible == this->visible()) return;
  // A child shows without taking the activation; a top-level window is shown as the user expects.
  ShowWindow(handle_, !visible ? SW_HIDE : parent_ != nullptr ? SW_SHOWNA : SW_SHOW);
  // Showing or hiding a child can change its parent's layout, so the whole top-level window is
  // laid out again.
  if (parent_ != nullptr) requestLayout();
}

bool Widget::visible() const {
  return handle_ != nullptr && (GetWindowLongW(handle_, GWL_STYLE) & WS_VISIBLE) != 0;
}

void Widget::setEnabled(bool enabled) {
  if (handle_ != nullptr) EnableWindow(handle_, enabled ? TRUE : FALSE);
}

bool Widget::enabled() const { return handle_ != nullptr && IsWindowEnabled(handle_) != FALSE; }

void Widget::setText(std::string_view text) {
  if (handle_ == nullptr) return;
  // SetWindowTextW function (winuser.h): the text ends at its first NUL.
  SetWindowTextW(handle_, platform::win::wide(text).c_str());
  contentChanged();
}

std::string Widget::text() const {
  if (handle_ == nullptr) return {};
  // GetWindowTextLengthW may count more than GetWindowTextW gives (never fewer): the copy's length counts.
  const int length = GetWindowTextLengthW(handle_);
  // One extra slot for the terminating NUL; for a length of 5 the buffer holds 6 and
  // GetWindowTextW may copy up to 5.
  std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(handle_, buffer.data(), length + 1);
  // copied is 0 on failure; max keeps a negative value away from resize.
  buffer.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return platform::win::utf8(buffer);
}

void Widget::setMinimumSize(Size units) {
  constraints_.minimum = units;
  requestLayout();
}

void Widget::setMaximumSize(Size units) {
  constraints_.maximum = units;
  requestLayout();
}

void Widget::setFixedSize(Size units) {
  // Minimum and maximum become equal, so layout can give the widget no other size.
  constraints_ = {units, units};
  requestLayout();
}

void Widget::setStretch(int factor) {
  stretch_ = factor;
  requestLayout();
}

LayoutItem Widget::layoutItem(int dpi) const {
  // The constraints are in 96-DPI units and Constrain receives the DPI to scale them.
  LayoutItem item = Constrain(contentItem(dpi), constraints_, dpi);
  item.stretch = stretch_;
  return item;
}

void Widget::setBounds(Rect bounds) {
  if (handle_ == nullptr) return;
  SetWindowPos(handle_, nullptr, bounds.x, bounds.y, bounds.width, bounds.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

Rect Widget::bounds() const {
  RECT rect{};
  // A widget without a window, or a failed query, reports an empty rectangle.
  if (handle_ == nullptr || !GetWindowRect(handle_, &rect)) return {};
  if (parent_ != nullptr && parent_->handle() != nullptr) {
    // GetWindowRect gives screen coordinates; mapping both corners, as two POINTs, moves them into
    // the parent's client coordinates.
    MapWindowPoints(nullptr, parent_->handle(), reinterpret_cast<POINT*>(&rect), 2);
  }
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

Size Widget::clientSize() const {
  RECT rect{};
  if (handle_ == nullptr || !GetClientRect(handle_, &rect)) return {};
  return {rect.right - rect.left, rect.bottom - rect.top};
}

int Widget::dpi() const {
  // Each child asks its parent in turn, up to the top-level window, which Window overrides with
  // its tracked DPI.
  if (parent_ != nullptr) return parent_->dpi();
  return detail::SystemDpi(handle_);
}

void Widget::setFont(FontSpec font) {
  fontSpec_ = std::move(font);
  ownFont_.reset();
  refreshFonts();
  contentChanged();
}

FontHandleRef Widget::font() const {
  if (!fontSpec_.has_value()) {
    if (parent_ != nullptr) return parent_->font();
    // Without a font of its own, a widget shows the nearest ancestor's font, or the stock GUI font
    // at the root.
    return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  }
  const int current = dpi();
  // The own font is made lazily and made again when the DPI differs; for example, one made at 96
  // is replaced on the first call after the window moves to 144.
  if (ownFont_ == nullptr || ownFont_->dpi() != current) ownFont_ = std::make_unique<detail::FontHandle>(*fontSpec_, current);
  return ownFont_->get();
}

void Widget::refreshFonts() {
  // TRUE redraws the control in its new font.
  if (handle_ != nullptr) SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font()), TRUE);
}

void Widget::requestLayout() {
  Widget* top = this;
  while (top->parent_ != nullptr) top = top->parent_;
  top->layoutChildren();
}

LayoutItem Widget::contentItem(int /*dpi*/) const { return LayoutItem{}; }

std::optional<std::intptr_t> Widget::handleMessage(const Message& /*message*/) { return std::nullopt; }

std::intptr_t Widget::defaultHandling(const Message& message) {
  if (handle_ == nullptr) return 0;
  // A subclassed control's default handling is its own procedure, reached through DefSubclassProc.
  if (subclassed_) return DefSubclassProc(handle_, message.id, message.wParam, message.lParam);
  return DefWindowProcW(handle_, message.id, message.wParam, message.lParam);
}

void Widget::handleCommand(unsigned /*code*/) {}

std::optional<std::intptr_t> Widget::handleNotify(const void* /*header*/) { return std::nullopt; }

std::optional<std::intptr_t> Widget::handleControlColour(void* /*deviceContext*/) { return std::nullopt; }

Size Widget::measureText(std::string_view text) const {
  if (handle_ == nullptr) return {};
  HDC dc = GetDC(handle_);
  if (dc == nullptr) return {};
  HGDIOBJ previous = SelectObject(dc, font());
  Size extent;
  const std::wstring wideText = platform::win::wide(text);
  // An empty text has no extent for DrawTextW to measure; it gets width 0 and the font's line
  // height, so empty content still keeps one line's height.
  if (wideText.empty()) {
    TEXTMETRICW metrics{};
    if (GetTextMetricsW(dc, &metrics)) extent.height = metrics.tmHeight;
  } else {
    RECT rect{0, 0, 0, 0};
    // DrawTextW function (winuser.h): DT_CALCRECT measures without drawing.
    DrawTextW(dc, wideText.c_str(), static_cast<int>(wideText.size()), &rect, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
    extent = {rect.right - rect.left, rect.bottom - rect.top};
  }
  // The previous font is selected back before the DC is released, leaving the window's DC as it
  // was found.
  SelectObject(dc, previous);
  ReleaseDC(handle_, dc);
  return extent;
}

}  // namespace talvex::uikit

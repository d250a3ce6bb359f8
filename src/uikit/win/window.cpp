/*
 * Builds the top-level window: it creates the toolkit-class window, takes the system DPI for it,
 * makes the queue window and sets the default font. handleMessage lays out on resizes and DPI
 * changes, keeps the tracking size within the layout's minimum and the user's sizes, and passes
 * drops, closing and destruction to the handlers that were set. The destruction closes the queue,
 * then runs the destroyed handler, then may end the message loop.
 */
#include "uikit/win/window.hpp"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>

#include "uikit/dpi.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/detail/queue_window.hpp"
#include "uikit/win/detail/system_dpi.hpp"

namespace talvex::uikit {

namespace {

// Shared by the constructor and outerFor, so the frame added to a client size matches the real
// window.
constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kWindowExtendedStyle = WS_EX_CONTROLPARENT;

// The outer size of a window whose client area is `client`.
Size outerFor(Size client) {
  RECT rect{0, 0, client.width, client.height};
  // FALSE means no menu bar. The rectangle grows outward by the frame and caption of this style.
  AdjustWindowRectEx(&rect, kWindowStyle, FALSE, kWindowExtendedStyle);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace

Window::Window() : Window("Window", kWindowStyle, kWindowExtendedStyle, nullptr) {}

Window::Window(std::string_view kind, std::uint32_t style, std::uint32_t extendedStyle, WindowHandle owner)
    : Composite(TopLevel{}), dpi_(kBaseDpi) {
  createWindow(Application::current()->className(kind), style, extendedStyle, {CW_USEDEFAULT, CW_USEDEFAULT, 640, 480},
               owner);
  dpi_ = detail::SystemDpi(handle());
  queue_ = std::make_unique<detail::QueueWindow>();
  setFont(DefaultFont());
}

// The queue window is destroyed before the other members. The base destructor detaches before
// DestroyWindow, so WM_DESTROY is never handled here in that case.
Window::~Window() { queue_.reset(); }

void Window::setFileDropHandler(std::function<void(const FileDropEvent&)> handler) {
  dropped_ = std::move(handler);
  // DragAcceptFiles function (shellapi.h)
  if (handle() != nullptr) DragAcceptFiles(handle(), dropped_ ? TRUE : FALSE);
}

void Window::close() {
  if (handle() != nullptr) SendMessageW(handle(), WM_CLOSE, 0, 0);
}

// With no queue window, the handle is empty and every post is dropped.
UiQueue Window::queue() const { return UiQueue(queue_ != nullptr ? queue_->core() : nullptr); }

std::optional<std::intptr_t> Window::handleMessage(const Message& message) {
  switch (message.id) {
    case WM_SIZE:
      // A minimized window has a zero-size client area, so its layout is kept for the restore.
      if (message.wParam != SIZE_MINIMIZED) layoutChildren();
      return 0;
    case WM_DPICHANGED: {
      // WM_DPICHANGED message: the new DPI in both words of wParam, the suggested window rectangle in lParam.
      dpi_ = HIWORD(message.wParam);
      refreshFonts();
      const RECT* suggested = reinterpret_cast<const RECT*>(message.lParam);
      SetWindowPos(handle(), nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      // The size may not have changed (so no WM_SIZE): the children's sizes did.
      layoutChildren();
      return 0;
    }
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(message.lParam);
      // The largest of three sizes wins: the system's own, the content's minimum converted to an
      // outer size, and the user's minimum scaled, for example 200 units at 144 DPI giving 300
      // pixels.
      const Size least = outerFor(contentItem(dpi_).minimum);
      const Size wanted = ScaleForDpi(constraints().minimum, dpi_);
      limits->ptMinTrackSize.x = std::max({limits->ptMinTrackSize.x, static_cast<LONG>(least.width),
                                           static_cast<LONG>(wanted.width)});
      limits->ptMinTrackSize.y = std::max({limits->ptMinTrackSize.y, static_cast<LONG>(least.height),
                                           static_cast<LONG>(wanted.height)});
      const Size most = ScaleForDpi(constraints().maximum, dpi_);
      // A maximum of 0 means free, which leaves the system's limit in place.
      if (most.width > 0) limits->ptMaxTrackSize.x = most.width;
      if (most.height > 0) limits->ptMaxTrackSize.y = most.height;
      return 0;
    }
    case WM_DROPFILES: {
      const FileDropEvent event = FileDropEvent::Take(reinterpret_cast<void*>(message.wParam));
      if (dropped_) dropped_(event);
      return 0;
    }
    case WM_CLOSE:
      // Returning 0 skips DefWindowProc, so the window stays open.
      if (closing_ && !closing_()) return 0;
      return std::nullopt;  // DefWindowProc destroys the window
    case WM_DESTROY:
      // The queue closes first, so the destroyed handler already finds it closed.
      if (queue_ != nullptr) queue_->close();
      if (destroyed_) destroyed_();
      if (quitOnDestroy_) PostQuitMessage(0);
      return 0;
    default:
      return Composite::handleMessage(message);
  }
}

}  // namespace talvex::uikit

// The toast: a one-line pop-up near the bottom of a window that reports information, success or an
// error and hides itself 3.2 s after its last show. One toast window serves the whole program: made
// on first use, reused, and made anew when its window was destroyed. It never takes the focus or
// the activation, and clicks on it reach the window below. Nothing here reports a failure: a toast
// that cannot be shown is dropped. Window thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ui/theme/win/paint_widget.hpp"
#include "ui/toast/toast_geometry.hpp"
#include "uikit/geometry.hpp"
#include "uikit/win/widget.hpp"

namespace talvex::ui {

// The toast's pop-up: a top-level PaintWidget without owner, layered with the colour key, a tool
// window that is never activated and lets clicks through.
class ToastWindow : public PaintWidget {
 public:
  // Throws contracts::Error.
  ToastWindow();

  void paint(HDC dc, const RECT& update, int dpi);
  // The owner's DPI of the last show: the toast is drawn for the window it sits on.
  int dpi() const override { return ownerDpi_; }

  std::string text;   // already one line
  ToastKind kind = toastInfo;
  std::uint64_t gen = 0;  // raised at every show; the hide timer of an older show hides nothing

 private:
  friend void showToast(const uikit::Widget& owner, std::string_view text, ToastKind kind);

  std::optional<std::intptr_t> handleMessage(const uikit::Message& message) override;
  // Restarts the hide timer for this generation (the timer's id), stopping the pending one.
  void restartHideTimer();

  int ownerDpi_ = 96;
  UINT_PTR timer_ = 0;  // the pending hide timer's id, 0 for none
};

// The toast window, made when there is none or its window is gone; null when it cannot be made.
ToastWindow* ensureToastWindow();
// The toast's size in pixels for `text` drawn with uiFont at `dpi`, margins included.
uikit::Size toastTextPixels(std::string_view text, int dpi);

// Shows `text` as one line (at most 96 code points) over `owner`'s client area, replacing the toast
// shown, if any, at once. Nothing when the owner has no window or the text is blank.
void showToast(const uikit::Widget& owner, std::string_view text, ToastKind kind);
void notifyInfo(const uikit::Widget& owner, std::string_view text);
void notifyOK(const uikit::Widget& owner, std::string_view text);
void notifyErr(const uikit::Widget& owner, std::string_view text);

// Sees every toast as it is shown: its one-line text and its kind. An empty function stops it.
using ToastObserver = std::function<void(std::string_view text, ToastKind kind)>;
void SetToastObserverForTest(ToastObserver observer);

}  // namespace talvex::ui

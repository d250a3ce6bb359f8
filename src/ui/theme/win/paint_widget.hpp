// PaintWidget: an owner-drawn child window whose whole look comes from its paint function, with the
// click rules of a push button (a press and a release both inside make a click), the hand cursor,
// hover tracking and fonts cached for its DPI. UiButton and NavItem are built on it, and the toast
// window on its top-level form. Window thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <string_view>
#include <vector>

#include "contracts/result.hpp"
#include "uikit/geometry.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/composite.hpp"
#include "uikit/win/widget.hpp"

namespace talvex::ui {

// The class of the owner-drawn widgets and the toast, registered at the toolkit's start.
inline constexpr std::string_view kPaintWidgetClass = "TALVEX_PaintWidget";
// The start-up callback that registers it (class style 0): pass it to uikit::Application.
uikit::StartupCallback paintWidgetStartup();

// The click event: every attached handler runs on each click, in the order attached.
class ClickEvent {
 public:
  void attach(std::function<void()> handler) { handlers_.push_back(std::move(handler)); }
  void publish() const;

 private:
  std::vector<std::function<void()>> handlers_;
};

// Draws the whole widget: device context, update rectangle, the window's DPI.
using PaintFn = std::function<void(HDC dc, const RECT& update, int dpi)>;

class PaintWidget : public uikit::Widget {
 public:
  // A visible child of `parent`, `width` × `height` 96-DPI units. Throws contracts::Error.
  PaintWidget(uikit::Composite& parent, int width, int height);
  ~PaintWidget() override;

  ClickEvent& Clicked() { return pub; }
  // The normal or bold font made for `dpi`, cached until the DPI changes; null when none could be
  // made. The widget owns it.
  HFONT textFont(int dpi, bool bold);
  // Whether a mouse position (lParam: x and y as signed 16-bit words) lies in the client area.
  bool hitTest(LPARAM position) const;

  bool hover = false;
  bool pressed = false;
  std::function<void()> onClick;  // runs on a click instead of publishing Clicked
  PaintFn paintFn;
  uikit::Size size;  // 96-DPI units

 protected:
  struct TopLevel {};
  // A top-level window of the class with `style` and `extendedStyle`, without owner (the toast).
  PaintWidget(TopLevel, int width, int height, DWORD style, DWORD extendedStyle);

  // The widget's window procedure; derived windows answer their own messages first.
  std::optional<std::intptr_t> handleMessage(const uikit::Message& message) override;
  uikit::LayoutItem contentItem(int dpi) const override;

  ClickEvent pub;

 private:
  void deleteFonts();
  void repaint();

  HFONT font_ = nullptr;
  HFONT fontBold_ = nullptr;
  int fontDPI_ = 0;
};

// A PaintWidget in `parent`, or the error that prevented its window.
contracts::Result<PaintWidget*> newPaintWidget(uikit::Composite& parent, int width, int height);

}  // namespace talvex::ui

// Widget: the base of every window of the toolkit. It owns one system window (a window of a
// toolkit class, or a system control subclassed so that its messages come here too) and destroys it
// with itself; the window going first (its parent destroyed, the user closing it) leaves the widget
// without a handle, and every call on it then does nothing. Window thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "uikit/font.hpp"
#include "uikit/geometry.hpp"
#include "uikit/layout_item.hpp"

struct HWND__;
struct HFONT__;

namespace talvex::uikit {

using WindowHandle = HWND__*;
using FontHandleRef = HFONT__*;

class Composite;
namespace detail {
class FontHandle;
struct WidgetAccess;
}  // namespace detail

// One window message as the system passes it, without <windows.h> in the toolkit's headers.
struct Message {
  unsigned id = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
};

class Widget {
 public:
  virtual ~Widget();
  Widget(const Widget&) = delete;
  Widget& operator=(const Widget&) = delete;

  // The window, or null once it is gone.
  WindowHandle handle() const { return handle_; }
  // The composite this widget lies in; null for a top-level window.
  Composite* parent() const { return parent_; }

  void setVisible(bool visible);
  // The widget's own visibility flag (a hidden parent does not clear it).
  bool visible() const;
  void setEnabled(bool enabled);
  bool enabled() const;

  // The window's text in UTF-8. Invalid UTF-8 shows as U+FFFD; a text ends at its first NUL, as the
  // system's texts do.
  void setText(std::string_view text);
  std::string text() const;

  // The user's sizes, in 96-DPI units (0: free); fixed is minimum = maximum.
  void setMinimumSize(Size units);
  void setMaximumSize(Size units);
  void setFixedSize(Size units);
  const SizeConstraints& constraints() const { return constraints_; }
  // The share of free space in the parent's layout (see LayoutItem::stretch).
  void setStretch(int factor);
  int stretch() const { return stretch_; }

  // The widget as an item of its parent's layout at `dpi`: the content's hint within the user's sizes.
  LayoutItem layoutItem(int dpi) const;

  // The window's place in its parent's client area (pixels); for a top-level window, on the screen.
  void setBounds(Rect bounds);
  Rect bounds() const;
  Size clientSize() const;

  // The DPI the widget is laid out and drawn at: its top-level window's.
  virtual int dpi() const;

  // A font of the widget's own; otherwise it shows its parent's.
  void setFont(FontSpec font);
  // The font the widget shows, for its DPI; null when none could be made.
  FontHandleRef font() const;

  // Asks the top-level window for a new layout, as after a change of the content's size.
  void requestLayout();

  // Lays out the widget's children, when it has any (composites).
  virtual void layoutChildren() {}

 protected:
  // A widget in `parent` (null for a top-level window); the window is made by createWindow or
  // createControl in the derived constructor.
  explicit Widget(Composite* parent);

  // A window of a class registered with Application::registerClass; a top-level one may have an
  // owner (dialogs). Throws contracts::Error.
  void createWindow(std::string_view className, std::uint32_t style, std::uint32_t extendedStyle, Rect bounds,
                    WindowHandle owner = nullptr);
  // A message-only window of such a class (no parent, never shown). Throws contracts::Error.
  void createMessageOnlyWindow(std::string_view className);
  // A system control ("BUTTON", "EDIT", …) as a child of the parent, subclassed. Throws contracts::Error.
  void createControl(const wchar_t* className, std::uint32_t style, std::uint32_t extendedStyle);

  // The content's own hint, in pixels at `dpi`; the base has no content and no give.
  virtual LayoutItem contentItem(int dpi) const;

  // One message of the widget's window; a value answers it, none leaves it to the default handling
  // (the class's, or the control's own). Runs under the trampoline.
  virtual std::optional<std::intptr_t> handleMessage(const Message& message);
  // The default handling of a message: DefWindowProc, or the subclassed control's procedure.
  std::intptr_t defaultHandling(const Message& message);

  // What the parent received for this control: a WM_COMMAND notification code, a WM_NOTIFY
  // header, a WM_CTLCOLOR* request with the control's device context (a brush answers it).
  virtual void handleCommand(unsigned code);
  virtual std::optional<std::intptr_t> handleNotify(const void* header);
  virtual std::optional<std::intptr_t> handleControlColour(void* deviceContext);

  // The text or the font changed: widgets whose size follows them ask for a new layout.
  virtual void contentChanged() {}

  // The fonts after a DPI change, for the widget and (composites) its children.
  virtual void refreshFonts();

  // The text's extent in pixels with the widget's font (lines split at "\n").
  Size measureText(std::string_view text) const;

 private:
  friend struct detail::WidgetAccess;
  friend class Composite;

  Composite* parent_;
  WindowHandle handle_ = nullptr;
  bool subclassed_ = false;
  SizeConstraints constraints_;
  int stretch_ = 0;
  std::optional<FontSpec> fontSpec_;
  mutable std::unique_ptr<detail::FontHandle> ownFont_;  // remade for a new DPI when asked for
};

}  // namespace talvex::uikit

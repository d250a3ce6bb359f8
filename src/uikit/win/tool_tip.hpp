// ToolTip: the system's tooltips for the widgets of one window: each widget given a text shows it
// when the pointer rests on it. Texts may hold "\n" for several lines. Window thread only; lives no
// longer than the window.
#pragma once

#include <string_view>

#include "uikit/win/widget.hpp"

namespace talvex::uikit {

class Window;

class ToolTip {
 public:
  // Throws contracts::Error.
  explicit ToolTip(Window& owner);
  ~ToolTip();
  ToolTip(const ToolTip&) = delete;
  ToolTip& operator=(const ToolTip&) = delete;

  // Gives `tool` its text (replacing an earlier one); the empty text takes the tip away.
  void setText(const Widget& tool, std::string_view text);
  int toolCount() const;
  WindowHandle handle() const { return window_; }

 private:
  WindowHandle window_;
  WindowHandle owner_;
};

}  // namespace talvex::uikit

// NavItem: one entry of the sidebar, drawn on the sidebar's colour; the active entry in the accent
// colour and bold, the one under the mouse lighter. Window thread only.
#pragma once

#include <string>
#include <string_view>

#include "contracts/result.hpp"
#include "ui/theme/win/paint_widget.hpp"

namespace talvex::ui {

class NavItem : public PaintWidget {
 public:
  // Throws contracts::Error.
  NavItem(uikit::Composite& parent, std::string_view text, int width, int height);

  void SetActive(bool active);
  void paint(HDC dc, const RECT& update, int dpi);

  std::string text;
  bool active = false;
};

contracts::Result<NavItem*> newNavItem(uikit::Composite& parent, std::string_view text, int width, int height);

}  // namespace talvex::ui

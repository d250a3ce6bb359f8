/*
 * Draws a sidebar entry on the PaintWidget base. The constructor installs paint as the widget's
 * paint function. Each paint asks navLook for the look of the current active, hover and pressed
 * state, then fills the background, draws the inset piece and writes the text.
 */
#include "ui/theme/win/nav_item.hpp"

#include "ui/theme/looks.hpp"
#include "ui/theme/win/gdi.hpp"
#include "ui/theme/win/theme.hpp"

namespace talvex::ui {

NavItem::NavItem(uikit::Composite& parent, std::string_view text, int width, int height)
    : PaintWidget(parent, width, height), text(text) {
  paintFn = [this](HDC dc, const RECT& update, int dpi) { paint(dc, update, dpi); };
}

void NavItem::SetActive(bool value) {
  active = value;
  // FALSE skips erasing, since paint covers the whole client rectangle.
  if (handle() != nullptr) InvalidateRect(handle(), nullptr, FALSE);
}

void NavItem::paint(HDC dc, const RECT& /*update*/, int dpi) {
  RECT client{};
  if (GetClientRect(handle(), &client) == FALSE) return;
  const NavLook look = navLook(active, {hover, pressed}, dpi, highContrastActive(), sysColorLookup());
  gdiFillRect(dc, client, look.background);
  const RECT area{client.left + look.inset, client.top + look.inset, client.right - look.inset,
                  client.bottom - look.inset};
  // Shape::None draws no piece, leaving only the background under the text.
  if (look.shape == Shape::Fill) gdiFillRect(dc, area, look.fill);
  if (look.shape == Shape::Bordered) gdiRoundRect(dc, area, look.fill, look.border, look.radius);
  // The text rectangle keeps the piece's full height, so DT_VCENTER centres the text in the inset
  // area.
  const RECT textArea{area.left + look.textMargin, area.top, area.right - look.textMargin, area.bottom};
  gdiDrawText(dc, text, textFont(dpi, look.bold), look.text, textArea,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
}

contracts::Result<NavItem*> newNavItem(uikit::Composite& parent, std::string_view text, int width, int height) {
  try {
    return &parent.add<NavItem>(text, width, height);
  } catch (const contracts::Error& error) {
    return error;
  }
}

}  // namespace talvex::ui

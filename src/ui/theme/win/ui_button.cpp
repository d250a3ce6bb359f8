/*
 * UiButton draws itself through paintFn. Each paint asks buttonLook for the shape, colours and
 * insets that fit its state, the current high-contrast setting and the system colours. It fills
 * the whole client area with what lies behind it, then draws the face and the centred text.
 * SetText and SetEnabled only store fields and invalidate, so the next paint picks them up. A
 * click reaches pub's subscribers only while enabled holds at the moment of the click. newUIButton
 * turns the constructor's throw into a Result.
 */
#include "ui/theme/win/ui_button.hpp"

#include "ui/theme/looks.hpp"
#include "ui/theme/win/gdi.hpp"
#include "ui/theme/win/theme.hpp"

namespace talvex::ui {

UiButton::UiButton(uikit::Composite& parent, std::string_view text, int width, int height, bool primary)
    : PaintWidget(parent, width > 0 ? width : buttonWidthFor(text), height),
      text(text),
      primary(primary),
      height(height),
      autoWidth(width <= 0) {
  paintFn = [this](HDC dc, const RECT& update, int dpi) { paint(dc, update, dpi); };
  onClick = [this] {
    if (enabled) pub.publish();
  };
}

void UiButton::SetText(std::string_view value) {
  text = value;
  if (autoWidth) {
    const int width = buttonWidthFor(text);
    // Layout is requested only when the width really changes, so a new text of the same width
    // costs only a repaint.
    if (width != size.width) {
      size.width = width;
      requestLayout();
    }
  }
  // No erase (FALSE), because paint covers the whole client area itself. Before the window exists
  // the text is only stored.
  if (handle() != nullptr) InvalidateRect(handle(), nullptr, FALSE);
}

void UiButton::SetEnabled(bool value) {
  enabled = value;
  if (handle() != nullptr) InvalidateRect(handle(), nullptr, FALSE);
}

void UiButton::paint(HDC dc, const RECT& /*update*/, int dpi) {
  RECT client{};
  if (GetClientRect(handle(), &client) == FALSE) return;
  const ButtonLook look = buttonLook(primary, enabled, {hover, pressed}, size.width, dpi, highContrastActive(),
                                     sysColorLookup());
  const RECT area{client.left + look.inset, client.top + look.inset, client.right - look.inset,
                  client.bottom - look.inset};
  // Nothing is erased under the widget: the inset ring and the rounded corners take what lies behind
  // it, the parent's background (or the system's dialog colour a composite without one shows).
  gdiFillRect(dc, client, behind());
  if (look.faceFill) gdiFillRect(dc, area, look.fill);
  if (look.shape == Shape::Fill) gdiFillRect(dc, area, look.fill);
  if (look.shape == Shape::Bordered) gdiRoundRect(dc, area, look.fill, look.border, look.radius);
  const RECT textArea{area.left + look.textMargin, area.top, area.right - look.textMargin, area.bottom};
  gdiDrawText(dc, text, textFont(dpi, false), look.text, textArea,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
}

Colour UiButton::behind() const {
  if (parent() != nullptr && parent()->background().has_value()) return *parent()->background();
  // GetSysColor function (winuser.h): what Composite paints without a background of its own.
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  return {GetRValue(face), GetGValue(face), GetBValue(face)};
}

contracts::Result<UiButton*> newUIButton(uikit::Composite& parent, std::string_view text, int width, int height,
                                         bool primary) {
  try {
    return &parent.add<UiButton>(text, width, height, primary);
  } catch (const contracts::Error& error) {
    return error;
  }
}

}  // namespace talvex::ui

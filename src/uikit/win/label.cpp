#include "uikit/win/label.hpp"

#include <windows.h>

#include "uikit/win/composite.hpp"

namespace talvex::uikit {

Label::Label(Composite& parent, std::string_view text) : Widget(&parent) {
  createControl(L"STATIC", WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0);
  setText(text);
}

void Label::setTextColour(Colour colour) {
  textColour_ = colour;
  if (handle() != nullptr) InvalidateRect(handle(), nullptr, TRUE);
}

void Label::setEndEllipsis() {
  endEllipsis_ = true;
  if (handle() != nullptr) {
    // SS_ENDELLIPSIS: the system draws as much of the text as fits and "…" after it.
    SetWindowLongPtrW(handle(), GWL_STYLE, GetWindowLongPtrW(handle(), GWL_STYLE) | SS_ENDELLIPSIS);
  }
  requestLayout();
}

LayoutItem Label::contentItem(int /*dpi*/) const {
  LayoutItem item = FixedItem(measureText(text()));
  if (endEllipsis_) {
    item.minimum.width = 0;
    item.horizontal.shrink = true;
  }
  return item;
}

std::optional<std::intptr_t> Label::handleControlColour(void* deviceContext) {
  if (!textColour_.has_value()) return std::nullopt;
  auto* dc = static_cast<HDC>(deviceContext);
  SetTextColor(dc, RGB(textColour_->red, textColour_->green, textColour_->blue));
  const std::optional<Colour> behind = parent()->background();
  if (!behind.has_value()) {
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<std::intptr_t>(GetSysColorBrush(COLOR_BTNFACE));
  }
  // The parent answers with its brush; only the text colour is the label's.
  return std::nullopt;
}

void Label::contentChanged() { requestLayout(); }

}  // namespace talvex::uikit

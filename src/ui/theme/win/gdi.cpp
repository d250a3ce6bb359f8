#include "ui/theme/win/gdi.hpp"

#include <string>

#include "platform/win/wide_text.hpp"
#include "ui/ui/win/solid_brush.hpp"

namespace talvex::ui {

namespace {

COLORREF ref(Colour colour) { return RGB(colour.red, colour.green, colour.blue); }

}  // namespace

void gdiFillRect(HDC dc, const RECT& rect, Colour colour) {
  const SolidBrush brush = solidBrushColor(colour);
  if (!brush) return;
  // FillRect function (winuser.h)
  FillRect(dc, &rect, brush.get());
}

void gdiRoundRect(HDC dc, const RECT& rect, Colour fill, Colour border, int radius) {
  const SolidBrush brush = solidBrushColor(fill);
  // CreatePen function (wingdi.h)
  HPEN pen = CreatePen(PS_SOLID, 1, ref(border));
  if (!brush || pen == nullptr) {
    if (pen != nullptr) DeleteObject(pen);
    return;
  }
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, brush.get());
  // RoundRect function (wingdi.h): the ellipse's width and height are the corner's diameter.
  RoundRect(dc, rect.left, rect.top, rect.right, rect.bottom, 2 * radius, 2 * radius);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
}

void gdiDrawText(HDC dc, std::string_view text, HFONT font, Colour colour, const RECT& rect, UINT format) {
  if (font == nullptr || text.empty()) return;
  std::wstring wide = platform::win::wide(text);
  RECT area = rect;
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ref(colour));
  // DrawTextW function (winuser.h): -1 would stop at a NUL; the length keeps the whole text.
  DrawTextW(dc, wide.data(), static_cast<int>(wide.size()), &area, format);
  SelectObject(dc, oldFont);
}

}  // namespace talvex::ui

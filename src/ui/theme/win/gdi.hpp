// Drawing helpers over GDI for the owner-drawn widgets. Each makes its brushes and pens for the one
// call and deletes them at once; a piece whose brush, pen or font cannot be made is not drawn.
#pragma once

#include <windows.h>

#include <string_view>

#include "ui/theme/colours.hpp"

namespace talvex::ui {

void gdiFillRect(HDC dc, const RECT& rect, Colour colour);
// A solid fill with a one-pixel border; the corner ellipse is 2 × radius (0: square corners). The
// device context's pen and brush are restored.
void gdiRoundRect(HDC dc, const RECT& rect, Colour fill, Colour border, int radius);
// The whole UTF-8 text into `rect` with DrawText's `format` flags, transparent, in `colour`; nothing
// without a font or a text. The previous font is restored.
void gdiDrawText(HDC dc, std::string_view text, HFONT font, Colour colour, const RECT& rect, UINT format);

}  // namespace talvex::ui

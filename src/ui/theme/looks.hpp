// What the owner-drawn widgets draw in each mode and state, as plain values: the sizes in pixels
// and the colours, with the system colours of high contrast asked of a lookup. The window side
// (win/ui_button, win/nav_item) only carries these out, so the tables are tested everywhere.
#pragma once

#include <functional>
#include <string_view>

#include "ui/theme/colours.hpp"
#include "uikit/font.hpp"

namespace talvex::ui {

// x rounded to the nearest whole number, halves away from zero.
int nearest(double x);

// The automatic width of a button (96-DPI units): 32 plus, for each code point, 8 below U+2E81 and
// 14 from it on (two Chinese characters give 60, two Latin letters 48). Invalid UTF-8 counts one
// U+FFFD (wide) per bad byte.
int buttonWidthFor(std::string_view text);

// "Microsoft YaHei" at `points`, bold or not: the toolkit's font of the kit's texts.
inline constexpr std::string_view kUiFontFamily = "Microsoft YaHei";
uikit::FontSpec uiTextFont(int points, bool bold);

// The system colour of a COLOR_* index, or `fallback` when the system has none for it.
using SysColorLookup = std::function<Colour(int index, Colour fallback)>;

// How a background piece is drawn: a plain fill, or a rectangle with a one-pixel border whose
// corner ellipse is 2 × radius (radius 0: square corners).
enum class Shape { None, Fill, Bordered };

struct WidgetState {
  bool hover = false;
  bool pressed = false;
};

struct ButtonLook {
  int inset = 0;        // the drawing rectangle inside the client rectangle, every side
  Shape shape = Shape::Bordered;
  bool faceFill = false;  // high contrast secondary: a plain fill first, under the bordered piece
  Colour fill;
  Colour border;
  int radius = 0;
  Colour text;
  int textMargin = 0;   // left and right, inside the drawing rectangle
};

// A uiButton of `widthUnits` (96-DPI units) at `dpi`.
ButtonLook buttonLook(bool primary, bool enabled, WidgetState state, int widthUnits, int dpi, bool highContrast,
                      const SysColorLookup& sysColor);

struct NavLook {
  Colour background;    // the whole client rectangle
  int inset = 0;        // the piece and the text rectangle inside the client rectangle
  Shape shape = Shape::None;
  Colour fill;
  Colour border;
  int radius = 0;
  Colour text;
  bool bold = false;
  int textMargin = 0;   // left and right, inside the inset rectangle
};

NavLook navLook(bool active, WidgetState state, int dpi, bool highContrast, const SysColorLookup& sysColor);

}  // namespace talvex::ui

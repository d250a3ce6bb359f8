/*
 * Computes the drawing values of the owner-drawn buttons and sidebar entries as plain structs.
 * Pixel sizes are 96-DPI units times dpi/96, rounded by nearest. Colours come from the fixed table
 * or, in high contrast, from the caller's SysColorLookup with the table colour as fallback.
 * navLook hands the active or hovered piece to setNavPiece, so both cases are drawn the same way.
 */
#include "ui/theme/looks.hpp"

#include <cmath>

#include "contracts/text.hpp"

namespace talvex::ui {

namespace {

// At 144 DPI this gives 1.5, so a 6-unit radius becomes nearest(9.0) = 9 pixels.
double scaleOf(int dpi) { return static_cast<double>(dpi) / 96.0; }

// The piece behind an active or hovered entry: in high contrast the system's highlight (`fill` and
// `text` where it has none), else `fill` bordered in itself under `text`.
void setNavPiece(NavLook& look, Colour fill, Colour text, bool highContrast, const SysColorLookup& sysColor) {
  if (highContrast) {
    look.shape = Shape::Fill;
    look.fill = sysColor(kSysHighlight, fill);
    look.text = sysColor(kSysHighlightText, text);
  } else {
    look.shape = Shape::Bordered;
    look.fill = fill;
    look.text = text;
  }
  // Both branches end with the border equal to the fill, so a Bordered piece never shows an
  // outline colour of its own.
  look.border = look.fill;
}

}  // namespace

int nearest(double x) { return static_cast<int>(std::lround(x)); }

int buttonWidthFor(std::string_view text) {
  int width = 32;
  while (!text.empty()) {
    // Reads one code point per pass; removing decoded.size bytes moves past exactly what was just
    // read.
    const contracts::DecodedRune decoded = contracts::DecodeRune(text);
    // A mixed text such as "a中" gives 32 + 8 + 14 = 54.
    width += decoded.rune < U'\u2E81' ? 8 : 14;
    text.remove_prefix(decoded.size);
  }
  return width;
}

uikit::FontSpec uiTextFont(int points, bool bold) { return {std::string(kUiFontFamily), points, bold}; }

ButtonLook buttonLook(bool primary, bool enabled, WidgetState state, int widthUnits, int dpi, bool highContrast,
                      const SysColorLookup& sysColor) {
  const double s = scaleOf(dpi);
  ButtonLook look;
  look.inset = nearest(s);
  // Buttons wider than 40 units get a 10-unit text margin and narrower ones get 3; at 96 DPI a
  // 48-unit button gets 10 px and a 40-unit one gets 3 px.
  look.textMargin = widthUnits > 40 ? nearest(10 * s) : nearest(3 * s);
  if (highContrast) {
    // High contrast drops the rounded corners and ignores hover and pressed, so only the system
    // colours decide the look.
    look.radius = 0;
    if (primary) {
      look.shape = Shape::Fill;
      look.fill = sysColor(kSysHighlight, colorAccent);
      look.border = look.fill;
      look.text = sysColor(kSysHighlightText, kWhite);
    } else {
      look.shape = Shape::Bordered;
      look.faceFill = true;
      look.fill = sysColor(kSysButtonFace, kHighContrastFace);
      look.border = sysColor(kSysWindowFrame, colorBorder);
      look.text = sysColor(kSysButtonText, colorButtonText);
    }
  } else {
    look.shape = Shape::Bordered;
    look.radius = nearest(6 * s);
    if (primary) {
      // Pressed wins over hover, so a button that is both pressed and hovered shows
      // colorAccentPressed.
      look.fill = state.pressed ? colorAccentPressed : state.hover ? kPrimaryHover : colorAccent;
      look.border = look.fill;
      look.text = kWhite;
    } else {
      // A pressed secondary button lightens its fill and keeps the plain border; hover alone
      // changes only the border.
      look.fill = state.pressed ? kSecondaryPressedFill : kWhite;
      look.border = state.pressed ? colorBorder : state.hover ? kSecondaryHoverBorder : colorBorder;
      look.text = colorButtonText;
    }
  }
  // A disabled button only greys its text, after every branch, so fill and border still follow
  // mode and state; in high contrast this also replaces the system text colour.
  if (!enabled) look.text = colorDisabled;
  return look;
}

NavLook navLook(bool active, WidgetState state, int dpi, bool highContrast, const SysColorLookup& sysColor) {
  const double s = scaleOf(dpi);
  NavLook look;
  // In high contrast the sidebar takes the system button face, with the sidebar colour as
  // fallback.
  look.background = highContrast ? sysColor(kSysButtonFace, colorSidebar) : colorSidebar;
  look.inset = nearest(4 * s);
  look.radius = highContrast ? 0 : nearest(6 * s);
  look.text = highContrast ? sysColor(kSysButtonText, colorNavText) : colorNavText;
  look.textMargin = nearest(14 * s);
  // Active takes precedence over hover and pressed, and only the active entry is bold; an idle
  // entry keeps Shape::None and draws just its background.
  if (active) {
    look.bold = true;
    setNavPiece(look, colorAccent, kWhite, highContrast, sysColor);
  } else if (state.hover || state.pressed) {
    setNavPiece(look, colorNavHover, colorNavText, highContrast, sysColor);
  }
  return look;
}

}  // namespace talvex::ui

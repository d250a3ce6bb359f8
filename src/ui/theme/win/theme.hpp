// The system side of the theme: high contrast, the system colours and the fonts of the owner-drawn
// widgets. Window thread only; both are read at every paint, so a change of the user's settings
// shows on the next one.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>

#include "ui/theme/colours.hpp"
#include "ui/theme/looks.hpp"

namespace talvex::ui {

// True when the system's high-contrast setting can be read and is on.
bool highContrastActive();

// The system colour of a COLOR_* index, or `fallback` when the system has no colour for that index
// (GetSysColorBrush gives none). Black is a colour: a black high-contrast scheme keeps its faces.
Colour sysColor(int index, Colour fallback);
// sysColor as the portable looks take it.
SysColorLookup sysColorLookup();

// What the tests put in place of the system: high contrast on or off and the system colours, any of
// which may be missing (the fallback is used then). Empty optionals leave the system's answer.
struct ThemeOverrides {
  std::optional<bool> highContrast;
  std::function<std::optional<Colour>(int index)> sysColor;
};
// Replaces the system's answers until called again with an empty ThemeOverrides.
void SetThemeOverridesForTest(ThemeOverrides overrides);

// A new font "Microsoft YaHei", 14 pixels high at 96 DPI (height −nearest(DPI / 96 × 14)), weight
// 400 or 700, ClearType; null when the system cannot make it. The caller deletes it.
HFONT uiFont(int dpi, bool bold);
// How many fonts uiFont has made in this process: the tests' check that a repaint makes none.
long uiFontsMade();

}  // namespace talvex::ui

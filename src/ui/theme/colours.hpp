// The window program's colour table, fixed at start, and the few further colours of its widgets.
#pragma once

#include "uikit/colour.hpp"

namespace talvex::ui {

using uikit::Colour;

inline constexpr Colour colorText{30, 42, 59};
inline constexpr Colour colorTextSecondary{101, 113, 132};
inline constexpr Colour colorSidebar{22, 62, 116};
inline constexpr Colour colorNavHover{30, 79, 142};
inline constexpr Colour colorNavText{222, 233, 249};
inline constexpr Colour colorAccent{38, 111, 223};
inline constexpr Colour colorAccentPressed{30, 92, 188};
inline constexpr Colour colorBorder{222, 229, 239};
inline constexpr Colour colorDanger{190, 54, 54};
inline constexpr Colour colorSuccess{24, 160, 88};
inline constexpr Colour colorDisabled{154, 164, 178};
inline constexpr Colour colorButtonText{49, 61, 78};
inline constexpr Colour colorTeal{0, 180, 138};

inline constexpr Colour kWhite{255, 255, 255};
inline constexpr Colour kPrimaryHover{52, 125, 233};
inline constexpr Colour kSecondaryPressedFill{240, 244, 250};
inline constexpr Colour kSecondaryHoverBorder{190, 204, 222};
// The button face when high contrast is on and the system has no face colour.
inline constexpr Colour kHighContrastFace{240, 240, 240};

// The system colour indexes the widgets ask for in high contrast (the values of GetSysColor's
// COLOR_* constants, checked against them on Windows).
enum SystemColourIndex : int {
  kSysWindow = 5,
  kSysWindowFrame = 6,
  kSysHighlight = 13,
  kSysHighlightText = 14,
  kSysButtonFace = 15,
  kSysButtonText = 18,
};

}  // namespace talvex::ui

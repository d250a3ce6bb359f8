// A font as the toolkit's users name it: family, size in points and weight. The window side makes
// the system font for each DPI from it.
#pragma once

#include <string>

namespace talvex::uikit {

struct FontSpec {
  std::string family;
  int points = 9;
  bool bold = false;

  friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

// The character height, in pixels at `dpi`, of a font of `points` (negative: the height without
// internal leading, as the system's font records take it), rounded as every size is.
int FontHeightForDpi(int points, int dpi);

}  // namespace talvex::uikit

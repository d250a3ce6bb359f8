// The centred check images as plain values: their size for a first column and a DPI, where the box
// goes inside one, and its colours. The window side (win/check_images) draws them, so the numbers
// are tested everywhere. Sizes are pixels at the table's DPI.
#pragma once

#include <optional>

#include "uikit/colour.hpp"
#include "uikit/geometry.hpp"

namespace talvex::ui {

inline constexpr uikit::Colour kCheckFrameColour{90, 96, 104};
inline constexpr uikit::Colour kCheckBoxFill{255, 255, 255};
inline constexpr uikit::Colour kCheckTickedFill{47, 112, 235};
// Transparent in the image list.
inline constexpr uikit::Colour kCheckMaskColour{255, 0, 255};

// The values makeCheckBitmap takes: clear, ticked (the bit that ticks), blank (no box).
inline constexpr int kCheckValueClear = 0;
inline constexpr int kCheckValueTicked = 1024;
inline constexpr int kCheckValueBlank = -1;

// The row height the images are made for, 96-DPI units.
inline constexpr int kCheckImageHeight = 18;

struct checkImageSize {
  int width = 0;
  int height = 0;
  int box = 0;
  int inset = 0;

  friend bool operator==(const checkImageSize&, const checkImageSize&) = default;
};

// The images for a first column `columnUnits` wide (96-DPI units) at `dpi`; none when the box and
// a pixel around it would not fit, and the table keeps its own images then.
std::optional<checkImageSize> centeredCheckSize(int dpi, int columnUnits);

// The box's square inside one image.
uikit::Rect checkBoxRect(const checkImageSize& size);

}  // namespace talvex::ui

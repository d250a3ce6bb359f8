// The centred check images' sizes and the box's place in them.
#include "ui/checkimage/check_image_geometry.hpp"

#include <algorithm>

#include "uikit/dpi.hpp"

namespace talvex::ui {

std::optional<checkImageSize> centeredCheckSize(int dpi, int columnUnits) {
  checkImageSize size{uikit::ScaleForDpi(columnUnits, dpi), uikit::ScaleForDpi(kCheckImageHeight, dpi),
                      uikit::ScaleForDpi(13, dpi), uikit::ScaleForDpi(4, dpi)};
  if (size.width < size.box + 2 || size.height < size.box + 2) return std::nullopt;
  return size;
}

uikit::Rect checkBoxRect(const checkImageSize& size) {
  // The list view draws its state image a few pixels in from the row's edge: the inset takes
  // that back, so the box lands in the column's middle.
  return {std::max(0, (size.width - size.box) / 2 - size.inset), (size.height - size.box) / 2, size.box, size.box};
}

}  // namespace talvex::ui

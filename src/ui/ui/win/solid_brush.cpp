/*
 * Each SolidBrush deletes the handle it holds when destroyed or overwritten, and a move leaves the
 * source null.
 */
#include "ui/ui/win/solid_brush.hpp"

#include <windows.h>

namespace talvex::ui {

SolidBrush::~SolidBrush() {
  if (brush_ != nullptr) DeleteObject(brush_);
}

SolidBrush& SolidBrush::operator=(SolidBrush&& other) noexcept {
  if (this != &other) {
    // The old brush is deleted before taking the other's so it does not leak; the self-check keeps
    // a self-move from deleting its own handle.
    if (brush_ != nullptr) DeleteObject(brush_);
    brush_ = other.brush_;
    other.brush_ = nullptr;
  }
  return *this;
}

SolidBrush solidBrush(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  // CreateSolidBrush function (wingdi.h): null when the system cannot make it.
  return SolidBrush(CreateSolidBrush(RGB(red, green, blue)));
}

SolidBrush solidBrushColor(uikit::Colour colour) { return solidBrush(colour.red, colour.green, colour.blue); }

}  // namespace talvex::ui

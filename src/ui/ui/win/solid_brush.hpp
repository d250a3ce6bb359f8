// Solid brushes for painting: one per call, owned by the caller and deleted with its owner, so a paint
// makes its brushes and lets them go at once. Window thread only.
#pragma once

#include <cstdint>

#include "uikit/colour.hpp"

struct HBRUSH__;

namespace talvex::ui {

using BrushHandle = HBRUSH__*;

// Owns one brush; get() is null when the system could not make it ("none").
class SolidBrush {
 public:
  SolidBrush() = default;
  explicit SolidBrush(BrushHandle brush) : brush_(brush) {}
  ~SolidBrush();
  SolidBrush(SolidBrush&& other) noexcept : brush_(other.brush_) { other.brush_ = nullptr; }
  SolidBrush& operator=(SolidBrush&& other) noexcept;
  SolidBrush(const SolidBrush&) = delete;
  SolidBrush& operator=(const SolidBrush&) = delete;

  BrushHandle get() const { return brush_; }
  explicit operator bool() const { return brush_ != nullptr; }

 private:
  BrushHandle brush_ = nullptr;
};

SolidBrush solidBrush(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
SolidBrush solidBrushColor(uikit::Colour colour);

}  // namespace talvex::ui

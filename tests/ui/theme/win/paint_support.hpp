// Painting an owner-drawn widget into a 32-bit DIB of its client size, for the theme's GUI tests and
// the paint benchmark.
#pragma once

#include <windows.h>

#include "support/win/gui.hpp"
#include "ui/theme/win/paint_widget.hpp"

namespace talvex::ui::testing {

// A memory device context with a top-down 32-bit DIB selected, first filled with (255, 0, 255).
class Canvas {
 public:
  Canvas(int width, int height);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  HDC dc() const { return dc_; }
  RECT rect() const { return {0, 0, width_, height_}; }
  test::gui::Image image() const;

 private:
  int width_;
  int height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  const std::uint32_t* bits_ = nullptr;
};

inline Canvas::Canvas(int width, int height) : width_(width), height_(height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  dc_ = CreateCompatibleDC(nullptr);
  bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bits_ = static_cast<const std::uint32_t*>(bits);
  old_ = SelectObject(dc_, bitmap_);
  HBRUSH key = CreateSolidBrush(RGB(255, 0, 255));
  const RECT all = rect();
  FillRect(dc_, &all, key);
  DeleteObject(key);
}

inline Canvas::~Canvas() {
  SelectObject(dc_, old_);
  DeleteObject(bitmap_);
  DeleteDC(dc_);
}

inline test::gui::Image Canvas::image() const {
  GdiFlush();
  test::gui::Image image{width_, height_, {}};
  image.pixels.reserve(static_cast<std::size_t>(width_) * height_);
  for (int i = 0; i < width_ * height_; ++i) {
    const std::uint32_t pixel = bits_[i];
    image.pixels.push_back({static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
                            static_cast<int>(pixel & 0xFF)});
  }
  return image;
}

// The widget's client area painted by its paint function at `dpi`.
inline test::gui::Image PaintInto(PaintWidget& widget, int dpi) {
  RECT client{};
  GetClientRect(widget.handle(), &client);
  Canvas canvas(client.right, client.bottom);
  widget.paintFn(canvas.dc(), canvas.rect(), dpi);
  return canvas.image();
}

}  // namespace talvex::ui::testing

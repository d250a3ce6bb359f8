// The system font of a FontSpec at one DPI, deleted with its owner.
#pragma once

#include <windows.h>

#include "uikit/font.hpp"

namespace talvex::uikit::detail {

class FontHandle {
 public:
  // The font; get() is null when the system could not make it.
  FontHandle(const FontSpec& spec, int dpi);
  ~FontHandle();
  FontHandle(const FontHandle&) = delete;
  FontHandle& operator=(const FontHandle&) = delete;

  HFONT get() const { return font_; }
  int dpi() const { return dpi_; }

 private:
  HFONT font_;
  int dpi_;
};

}  // namespace talvex::uikit::detail

/*
 * Builds a GDI font from a FontSpec's family, point size and weight at one DPI, and deletes it in
 * the destructor. A failed creation leaves a null font.
 */
#include "uikit/win/detail/font_handle.hpp"

#include "platform/win/wide_text.hpp"

namespace talvex::uikit::detail {

FontHandle::FontHandle(const FontSpec& spec, int dpi) : font_(nullptr), dpi_(dpi) {
  LOGFONTW record{};
  record.lfHeight = FontHeightForDpi(spec.points, dpi);
  record.lfWeight = spec.bold ? FW_BOLD : FW_NORMAL;
  record.lfCharSet = DEFAULT_CHARSET;
  record.lfQuality = CLEARTYPE_QUALITY;
  const std::wstring family = platform::win::wide(spec.family);
  // At most 31 characters are copied, and the zeroed record keeps the name NUL-terminated.
  wcsncpy(record.lfFaceName, family.c_str(), LF_FACESIZE - 1);
  // CreateFontIndirectW function (wingdi.h)
  font_ = CreateFontIndirectW(&record);
}

FontHandle::~FontHandle() {
  if (font_ != nullptr) DeleteObject(font_);
}

}  // namespace talvex::uikit::detail

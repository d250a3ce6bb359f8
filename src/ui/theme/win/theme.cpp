#include "ui/theme/win/theme.hpp"

#include <atomic>
#include <utility>

namespace talvex::ui {

static_assert(kSysWindow == COLOR_WINDOW && kSysWindowFrame == COLOR_WINDOWFRAME && kSysHighlight == COLOR_HIGHLIGHT &&
              kSysHighlightText == COLOR_HIGHLIGHTTEXT && kSysButtonFace == COLOR_BTNFACE &&
              kSysButtonText == COLOR_BTNTEXT);

namespace {

// Window thread only, like everything it replaces; set by tests alone.
ThemeOverrides& overrides() {
  static ThemeOverrides value;
  return value;
}

std::atomic<long> fontsMade{0};

}  // namespace

bool highContrastActive() {
  if (overrides().highContrast.has_value()) return *overrides().highContrast;
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof(contrast);
  // SystemParametersInfoW function (winuser.h), SPI_GETHIGHCONTRAST: HCF_HIGHCONTRASTON in dwFlags.
  if (!SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0)) return false;
  return (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

Colour sysColor(int index, Colour fallback) {
  if (overrides().sysColor) {
    const std::optional<Colour> colour = overrides().sysColor(index);
    return colour.value_or(fallback);
  }
  // GetSysColorBrush function (winuser.h): null for an index the system does not support, which
  // GetSysColor cannot tell from black.
  if (GetSysColorBrush(index) == nullptr) return fallback;
  const COLORREF colour = GetSysColor(index);
  return {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
}

SysColorLookup sysColorLookup() { return [](int index, Colour fallback) { return sysColor(index, fallback); }; }

void SetThemeOverridesForTest(ThemeOverrides value) { overrides() = std::move(value); }

HFONT uiFont(int dpi, bool bold) {
  LOGFONTW font{};
  font.lfHeight = -nearest(static_cast<double>(dpi) / 96.0 * 14.0);
  font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = CLEARTYPE_QUALITY;
  wcscpy_s(font.lfFaceName, L"Microsoft YaHei");
  // CreateFontIndirectW function (wingdi.h)
  HFONT made = CreateFontIndirectW(&font);
  if (made != nullptr) fontsMade.fetch_add(1, std::memory_order_relaxed);
  return made;
}

long uiFontsMade() { return fontsMade.load(std::memory_order_relaxed); }

}  // namespace talvex::ui

/*
 * Plain arithmetic on DPI-scaled units (dpi / 96 pixels a unit) and text folding, with no window
 * calls, so the toast's rules can be tested on any system.
 */
#include "ui/toast/toast_geometry.hpp"

#include <algorithm>

#include "contracts/text.hpp"
#include "ui/theme/looks.hpp"

namespace talvex::ui {

namespace {

double toastScale(int dpi) { return static_cast<double>(dpi) / 96.0; }

// Every occurrence of `from` replaced by `to`.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  // Callers always pass a non-empty `from`. After each match the search resumes just past it, so
  // replaced text is never searched again.
  for (std::size_t at = 0;;) {
    const std::size_t found = text.find(from, at);
    if (found == std::string_view::npos) {
      out.append(text.substr(at));
      return out;
    }
    out.append(text.substr(at, found - at)).append(to);
    at = found + from.size();
  }
}

}  // namespace

Colour toastColour(ToastKind kind) {
  switch (kind) {
    case toastSuccess:
      return kToastSuccessColour;
    case toastError:
      return kToastErrorColour;
    default:
      return kToastInfoColour;
  }
}

std::string oneLine(std::string_view text, int largest) {
  // The breaks go before the trim, so a trailing break stays as "；".
  const std::string folded = replaceAll(replaceAll(text, "\r\n", "；"), "\n", "；");
  std::string_view trimmed = contracts::TrimSpace(folded);
  if (largest <= 0) return std::string(trimmed);
  std::size_t bytes = 0;
  // Walks at most `largest` code points. For example, "abcdef" with largest 3 stops at byte 3 and
  // gives "abc…", while a text of exactly `largest` code points reaches its end and is kept whole.
  for (int chars = 0; chars < largest && bytes < trimmed.size(); ++chars) {
    bytes += contracts::DecodeRune(trimmed.substr(bytes)).size;
  }
  if (bytes >= trimmed.size()) return std::string(trimmed);
  return std::string(trimmed.substr(0, bytes)) + "…";
}

uikit::Size toastTextPixelsFrom(std::optional<uikit::Size> measured, std::size_t chars, int dpi) {
  const double s = toastScale(dpi);
  const int marginX = nearest(20 * s);
  const int marginY = nearest(12 * s);
  uikit::Size text = measured.value_or(uikit::Size{0, nearest(14 * s)});
  // At 192 DPI (2 pixels a unit), a failed measure of 10 code points gives 140 × 28, which becomes
  // 220 × 76 with the margins.
  if (text.width <= 0) text.width = static_cast<int>(chars) * nearest(7 * s);
  return {text.width + 2 * marginX, text.height + 2 * marginY};
}

uikit::Rect toastPlacement(uikit::Size client, int clientX, int clientY, uikit::Size size, int dpi) {
  const double s = toastScale(dpi);
  const int widest = client.width - nearest(24 * s);
  // At 96 DPI, an owner 800 wide and a toast 900 wide give widest 776, so the toast is 776 wide at
  // clientX + 12. The height is never clamped.
  const int width = std::max(0, std::min(size.width, widest));
  return {clientX + (client.width - width) / 2, clientY + client.height - size.height - nearest(40 * s), width,
          size.height};
}

int toastCornerRadius(int dpi) { return nearest(8 * toastScale(dpi)); }

int toastTextMargin(int dpi) { return nearest(20 * toastScale(dpi)); }

}  // namespace talvex::ui

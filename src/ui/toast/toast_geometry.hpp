// The toast as plain values: its kinds and colours, the one-line form of its text and where it goes
// over its owner. The window side (win/toast) measures the text and carries these out, so the rules
// are tested everywhere. Sizes are pixels at the owner's DPI.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ui/theme/colours.hpp"
#include "uikit/geometry.hpp"

namespace talvex::ui {

// What a toast reports; any other value shows as information.
using ToastKind = int;
inline constexpr ToastKind toastInfo = 0;
inline constexpr ToastKind toastSuccess = 1;
inline constexpr ToastKind toastError = 2;

inline constexpr Colour kToastInfoColour{30, 42, 59};
inline constexpr Colour kToastSuccessColour{20, 136, 74};
inline constexpr Colour kToastErrorColour{183, 48, 47};
// Fills the corners outside the rounded body; the layered window shows nothing there.
inline constexpr Colour kToastColourKey{255, 0, 255};

Colour toastColour(ToastKind kind);

// How long a toast stays, from its last show.
inline constexpr std::chrono::milliseconds kToastShowTime{3200};
// The most code points a toast shows before "…".
inline constexpr int kToastLargestText = 96;

// Line breaks ("\r\n", then "\n") become "；", the surrounding Unicode white space goes, and with
// `largest` above 0 a longer text keeps its first `largest` code points followed by "…". Invalid
// UTF-8 counts one code point per bad byte.
std::string oneLine(std::string_view text, int largest);

// The toast's size for a text of `chars` code points whose measured extent is `measured` (none when
// measuring failed): the extent with margins of 20 units left and right and 12 above and below; a
// width of 0 or less becomes 7 units a code point, a failed measure takes the 14-unit line height.
uikit::Size toastTextPixelsFrom(std::optional<uikit::Size> measured, std::size_t chars, int dpi);

// Where the toast of `size` goes over an owner whose client area is `client` pixels with its top-left
// corner at `clientX`, `clientY` on the screen: no wider than the client width less 24 units,
// centred (the odd pixel dropped), its bottom 40 units above the client area's bottom.
uikit::Rect toastPlacement(uikit::Size client, int clientX, int clientY, uikit::Size size, int dpi);

// The corner radius (8 units) and the text's left and right margin (20 units), in pixels.
int toastCornerRadius(int dpi);
int toastTextMargin(int dpi);

}  // namespace talvex::ui

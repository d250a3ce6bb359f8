// The header check as plain values: where its box sits over the first column of a table header,
// and how a click moves its state. The window side (win/header_check) carries these out, so the
// rules are tested everywhere. Sizes are pixels at the table's DPI.
#pragma once

namespace talvex::ui {

// The check box's control ID inside the header.
inline constexpr int kHeaderCheckID = 1001;
// The box's side in 96-DPI units.
inline constexpr int kHeaderCheckSide = 14;

// The shown states.
inline constexpr int kHeaderCheckClear = 0;
inline constexpr int kHeaderCheckTicked = 1;
inline constexpr int kHeaderCheckMixed = 2;

struct headerCheckPlace {
  int x = 0;
  int y = 0;
  int side = 0;

  friend bool operator==(const headerCheckPlace&, const headerCheckPlace&) = default;
};

// The box centred over a first column `columnWidth` wide in a header `headerHeight` high, never
// left of or above the header's corner.
headerCheckPlace headerCheckPlacement(int dpi, int columnWidth, int headerHeight);

// What a click on the box makes of `prior`: ticked becomes clear, clear and mixed become ticked.
int headerCheckClicked(int prior);
// The flag a click reports to the owner: true exactly when the box was not ticked.
bool headerCheckClickFlag(int prior);

}  // namespace talvex::ui

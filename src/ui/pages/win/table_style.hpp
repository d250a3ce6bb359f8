// The pages' table look: alternate rows in a light blue, no grid lines, the last column stretched
// to the table's width. Nothing for no table. Window thread only.
#pragma once

#include <cstdint>

#include "uikit/win/table_view.hpp"

namespace talvex::ui {

inline constexpr uikit::Colour kAlternateRowColour{247, 250, 254};

// Every other row of `table` gets this background (and alternate rows are on from then).
void setAlternatingRowBGColor(uikit::TableView* table, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
void applyTableStyle(uikit::TableView* table);

}  // namespace talvex::ui

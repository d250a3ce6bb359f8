#include "ui/pages/win/table_style.hpp"

#include <windows.h>
#include <commctrl.h>

namespace talvex::ui {

void setAlternatingRowBGColor(uikit::TableView* table, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  if (table == nullptr) return;
  table->setAlternateRowColour(uikit::Colour{red, green, blue});
}

void applyTableStyle(uikit::TableView* table) {
  if (table == nullptr) return;
  setAlternatingRowBGColor(table, kAlternateRowColour.red, kAlternateRowColour.green, kAlternateRowColour.blue);
  if (HWND list = table->listView()) {
    // LVM_SETEXTENDEDLISTVIEWSTYLE message: the mask names the one style changed.
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_GRIDLINES, 0);
  }
  // Remembered only when the table takes it (it has columns and its list).
  table->setLastColumnStretched(true);
}

}  // namespace talvex::ui

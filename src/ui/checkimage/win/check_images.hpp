// The centred check images: state images for a table's row check boxes whose box sits in the
// middle of a narrow first column, and the repaint of the rows' boxes after their flags changed.
// Window thread only.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <memory>

#include "uikit/win/table_view.hpp"

namespace talvex::ui {

// The image list the list view shows (it shares it, so this owns it); destroyed with the owner.
class centeredChecks {
 public:
  explicit centeredChecks(HIMAGELIST images) : images_(images) {}
  ~centeredChecks();
  centeredChecks(const centeredChecks&) = delete;
  centeredChecks& operator=(const centeredChecks&) = delete;

  HIMAGELIST images() const { return images_; }

 private:
  HIMAGELIST images_;
};

// Gives the table's list view state images 1 (clear), 2 (ticked) and 3 (blank) for a first column
// `columnUnits` wide, made at the table's DPI now. None, leaving the table's own images, when the
// table has no list view, the column is too narrow or the images cannot be made.
std::unique_ptr<centeredChecks> installCenteredChecks(uikit::TableView* table, int columnUnits);

// One image of width × height: magenta (the mask) around a box × box square drawn for `value` (0
// clear, bit 1024 ticked; below 0 no box). Null when the bitmap cannot be made; the caller deletes it.
HBITMAP makeCheckBitmap(HDC screen, HDC memory, int width, int height, int box, int inset, int value);

// Draws again the rows the table shows, so their boxes follow the model's flags.
void repaintVisibleChecks(const uikit::TableView& table);

}  // namespace talvex::ui

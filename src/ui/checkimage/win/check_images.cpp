/*
 * Builds the centred check images as GDI bitmaps and installs them as a table's list-view state
 * images, and redraws the rows on screen. installCenteredChecks sizes the images from the table's
 * DPI and first column with centeredCheckSize. It draws one bitmap per value into a memory DC with
 * makeCheckBitmap and adds each to an image list that the returned centeredChecks owns. The list
 * reaches the list view only when all three images were added.
 */
#include "ui/checkimage/win/check_images.hpp"

#include <commctrl.h>

#include <algorithm>

#include "ui/checkimage/check_image_geometry.hpp"
#include "ui/headercheck/win/header_check.hpp"

namespace talvex::ui {
namespace {

COLORREF refOf(uikit::Colour colour) { return RGB(colour.red, colour.green, colour.blue); }

void fillSquare(HDC dc, int x, int y, int side, uikit::Colour colour) {
  // Skips a side of zero or less, so a box too small for a fill draws none rather than an inverted
  // square.
  if (side <= 0) return;
  RECT square{x, y, x + side, y + side};
  HBRUSH brush = CreateSolidBrush(refOf(colour));
  FillRect(dc, &square, brush);
  DeleteObject(brush);
}

}  // namespace

centeredChecks::~centeredChecks() {
  if (images_ != nullptr) ImageList_Destroy(images_);
}

HBITMAP makeCheckBitmap(HDC screen, HDC memory, int width, int height, int box, int inset, int value) {
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  if (bitmap == nullptr) return nullptr;
  // The previous object is put back before returning, so the bitmap is no longer selected into the
  // memory DC when the image list takes it and the caller deletes it.
  HGDIOBJ previous = SelectObject(memory, bitmap);
  RECT all{0, 0, width, height};
  HBRUSH mask = CreateSolidBrush(refOf(kCheckMaskColour));
  FillRect(memory, &all, mask);
  DeleteObject(mask);
  // Blank (-1) stays all mask colour, which shows as an empty cell.
  if (value >= 0) {
    const uikit::Rect square = checkBoxRect({width, height, box, inset});
    fillSquare(memory, square.x, square.y, box, kCheckFrameColour);
    // Worked example, box 13: a 13-pixel frame square, an 11-pixel white square at +1 and, when
    // ticked, a 7-pixel blue square at +3. This leaves a 1-pixel frame and a 2-pixel white ring
    // around the tick.
    fillSquare(memory, square.x + 1, square.y + 1, box - 2, kCheckBoxFill);
    if ((value & kCheckValueTicked) != 0) fillSquare(memory, square.x + 3, square.y + 3, box - 6, kCheckTickedFill);
  }
  SelectObject(memory, previous);
  return bitmap;
}

std::unique_ptr<centeredChecks> installCenteredChecks(uikit::TableView* table, int columnUnits) {
  if (table == nullptr || table->handle() == nullptr) return nullptr;
  HWND list = normalListView(table);
  if (list == nullptr) return nullptr;
  const std::optional<checkImageSize> size = centeredCheckSize(table->dpi(), columnUnits);
  if (!size) return nullptr;
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return nullptr;
  HDC memory = CreateCompatibleDC(screen);
  // ImageList_Create function (commctrl.h): 24-bit colour with a mask, room for the three.
  HIMAGELIST images =
      memory == nullptr ? nullptr : ImageList_Create(size->width, size->height, ILC_COLOR24 | ILC_MASK, 3, 0);
  // Owning the list before the loop means any early return below destroys it through
  // ~centeredChecks. A null list is simply skipped.
  auto made = std::make_unique<centeredChecks>(images);
  bool complete = images != nullptr;
  // The order sets the image indices 0, 1, 2, shown as state images 1, 2, 3. The first failure
  // stops the loop.
  for (const int value : {kCheckValueClear, kCheckValueTicked, kCheckValueBlank}) {
    if (!complete) break;
    HBITMAP bitmap = makeCheckBitmap(screen, memory, size->width, size->height, size->box, size->inset, value);
    // ImageList_AddMasked function (commctrl.h): the mask colour becomes transparent.
    complete = bitmap != nullptr && ImageList_AddMasked(images, bitmap, refOf(kCheckMaskColour)) >= 0;
    if (bitmap != nullptr) DeleteObject(bitmap);
  }
  if (memory != nullptr) DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  if (!complete) return nullptr;
  // LVM_SETIMAGELIST message: LVSIL_STATE, whose images 1, 2 and 3 INDEXTOSTATEIMAGEMASK picks.
  SendMessageW(list, LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(images));
  return made;
}

void repaintVisibleChecks(const uikit::TableView& table) {
  HWND list = normalListView(&table);
  if (list == nullptr) return;
  const int count = table.model().rowCount();
  if (count <= 0) return;
  // LVM_GETTOPINDEX and LVM_GETCOUNTPERPAGE: the rows on screen, the partly shown last one too.
  const auto top = static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
  const auto page = static_cast<int>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0));
  // Worked example: 50 rows, top 10, 20 per page gives last 30, the partly shown row. With 25
  // rows, last is capped at 24.
  const int last = std::min(count - 1, top + page);
  // LVM_REDRAWITEMS message: the rows are drawn again at the list's next paint.
  if (top <= last) SendMessageW(list, LVM_REDRAWITEMS, top, last);
}

}  // namespace talvex::ui

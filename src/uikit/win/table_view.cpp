#include "uikit/win/table_view.hpp"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <utility>

#include "contracts/error.hpp"
#include "contracts/format.hpp"
#include "platform/system_error.hpp"
#include "platform/win/wide_text.hpp"
#include "uikit/dpi.hpp"
#include "uikit/errors.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/composite.hpp"
#include "uikit/win/detail/table_clock.hpp"
#include "uikit/win/trampoline.hpp"

namespace talvex::uikit {

namespace {

constexpr UINT_PTR kListSubclass = 0x7461;
constexpr UINT_PTR kHeaderSubclass = 0x7462;
// The check images' side at 96 DPI, and the frame they leave around the box.
constexpr int kCheckImageSide = 16;
constexpr int kCheckBoxInset = 2;
constexpr COLORREF kMaskColour = RGB(255, 0, 255);

COLORREF ToColorRef(Colour colour) { return RGB(colour.red, colour.green, colour.blue); }

int FormatOf(ColumnAlignment alignment) {
  switch (alignment) {
    case ColumnAlignment::Centre:
      return LVCFMT_CENTER;
    case ColumnAlignment::Right:
      return LVCFMT_RIGHT;
    case ColumnAlignment::Left:
      break;
  }
  return LVCFMT_LEFT;
}

// State images 1 (clear) and 2 (ticked), `side` pixels square.
HIMAGELIST MakeCheckImages(int side, int inset) {
  // ImageList_Create function (commctrl.h)
  HIMAGELIST images = ImageList_Create(side, side, ILC_COLOR32 | ILC_MASK, 2, 0);
  if (images == nullptr) return nullptr;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  for (const bool ticked : {false, true}) {
    HBITMAP bitmap = CreateCompatibleBitmap(screen, side, side);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    RECT all{0, 0, side, side};
    HBRUSH mask = CreateSolidBrush(kMaskColour);
    FillRect(memory, &all, mask);
    DeleteObject(mask);
    RECT box{inset, inset, side - inset, side - inset};
    // DrawFrameControl function (winuser.h): the classic check box, which every theme can show.
    DrawFrameControl(memory, &box, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_FLAT | (ticked ? DFCS_CHECKED : 0));
    SelectObject(memory, previous);
    // ImageList_AddMasked function (commctrl.h): magenta becomes transparent.
    ImageList_AddMasked(images, bitmap, kMaskColour);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return images;
}

thread_local constinit detail::TableClock tTableClock{};

LRESULT CALLBACK ListProcedure(HWND window, UINT id, WPARAM wParam, LPARAM lParam, UINT_PTR subclass, DWORD_PTR table);
LRESULT CALLBACK HeaderProcedure(HWND window, UINT id, WPARAM wParam, LPARAM lParam, UINT_PTR subclass,
                                 DWORD_PTR table);

}  // namespace

detail::TableClock& detail::ThreadTableClock() noexcept { return tTableClock; }

struct TableViewAccess {
  static LRESULT list(TableView& view, HWND window, UINT id, WPARAM wParam, LPARAM lParam) {
    if (id == WM_NCDESTROY) {
      // RemoveWindowSubclass function (commctrl.h)
      RemoveWindowSubclass(window, ListProcedure, kListSubclass);
      view.list_ = nullptr;
      return DefSubclassProc(window, id, wParam, lParam);
    }
    const Message message{id, wParam, lParam};
    const std::optional<std::intptr_t> answer =
        Trampoline(std::optional<std::intptr_t>(), [&] { return view.handleListMessage(message); });
    if (answer.has_value()) return static_cast<LRESULT>(*answer);
    return DefSubclassProc(window, id, wParam, lParam);
  }

  static LRESULT header(TableView& view, HWND window, UINT id, WPARAM wParam, LPARAM lParam) {
    if (id == WM_NCDESTROY) {
      RemoveWindowSubclass(window, HeaderProcedure, kHeaderSubclass);
      view.header_ = nullptr;
      return DefSubclassProc(window, id, wParam, lParam);
    }
    const Message message{id, wParam, lParam};
    const std::optional<std::intptr_t> answer =
        Trampoline(std::optional<std::intptr_t>(), [&] { return view.handleHeaderMessage(message); });
    if (answer.has_value()) return static_cast<LRESULT>(*answer);
    return DefSubclassProc(window, id, wParam, lParam);
  }
};

namespace {

LRESULT CALLBACK ListProcedure(HWND window, UINT id, WPARAM wParam, LPARAM lParam, UINT_PTR /*subclass*/,
                               DWORD_PTR table) {
  return TableViewAccess::list(*reinterpret_cast<TableView*>(table), window, id, wParam, lParam);
}

LRESULT CALLBACK HeaderProcedure(HWND window, UINT id, WPARAM wParam, LPARAM lParam, UINT_PTR /*subclass*/,
                                 DWORD_PTR table) {
  return TableViewAccess::header(*reinterpret_cast<TableView*>(table), window, id, wParam, lParam);
}

}  // namespace

TableView::TableView(Composite& parent, RowModel& model, std::vector<TableColumn> columns, TableOptions options)
    : Widget(&parent), model_(model), columns_(std::move(columns)), options_(options) {
  createWindow(Application::current()->className("Composite"), WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
               WS_EX_CONTROLPARENT, {});
  // List-View Window Styles: owner data (the model keeps the rows), one row selected at a time,
  // image lists kept by us (they are remade for a new DPI).
  list_ = CreateWindowExW(0, WC_LISTVIEWW, L"",
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL |
                              LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS,
                          0, 0, 0, 0, handle(), nullptr, GetModuleHandleW(nullptr), nullptr);
  if (list_ == nullptr) {
    const DWORD code = GetLastError();
    throw contracts::Error(
        contracts::Format(kSystemCallFormat, "CreateWindowExW", "SysListView32", platform::SystemErrorText(code)),
        kWindowCreationFailed);
  }
  SetWindowSubclass(list_, ListProcedure, kListSubclass, reinterpret_cast<DWORD_PTR>(this));
  // LVM_GETHEADER message: the report view's header control, made with the list.
  header_ = reinterpret_cast<HWND>(SendMessageW(list_, LVM_GETHEADER, 0, 0));
  if (header_ != nullptr) SetWindowSubclass(header_, HeaderProcedure, kHeaderSubclass, reinterpret_cast<DWORD_PTR>(this));
  SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER,
               LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  // LVM_SETCALLBACKMASK message: an owner-data list asks for the state images only when told to.
  if (options_.checkBoxes) SendMessageW(list_, LVM_SETCALLBACKMASK, LVIS_STATEIMAGEMASK, 0);

  const int currentDpi = dpi();
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    std::wstring title = platform::win::wide(columns_[i].title);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.fmt = FormatOf(columns_[i].alignment);
    column.cx = ScaleForDpi(columns_[i].width, currentDpi);
    column.pszText = title.data();
    SendMessageW(list_, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
  }
  metricsDpi_ = currentDpi;
  refreshFonts();
  // LVM_SETITEMCOUNT message: LVSICF_NOSCROLL keeps the list where it is.
  SendMessageW(list_, LVM_SETITEMCOUNT, static_cast<WPARAM>(std::max(model_.rowCount(), 0)), LVSICF_NOSCROLL);
}

TableView::~TableView() {
  // The list's last messages must not reach a view that is half gone: cut it loose, then destroy it.
  HWND list = std::exchange(list_, nullptr);
  if (HWND header = std::exchange(header_, nullptr)) RemoveWindowSubclass(header, HeaderProcedure, kHeaderSubclass);
  if (list != nullptr) {
    RemoveWindowSubclass(list, ListProcedure, kListSubclass);
    DestroyWindow(list);
  }
  if (checkImages_ != nullptr) ImageList_Destroy(static_cast<HIMAGELIST>(checkImages_));
  if (heightImages_ != nullptr) ImageList_Destroy(static_cast<HIMAGELIST>(heightImages_));
}

WindowHandle TableView::header() const { return header_; }

void TableView::reset() {
  if (list_ == nullptr) return;
  quiet_ = true;
  const int count = std::max(model_.rowCount(), 0);
  clearSelection();
  SendMessageW(list_, LVM_SETITEMCOUNT, static_cast<WPARAM>(count), LVSICF_NOSCROLL);
  std::optional<int> selected;
  if (selectedKey_.has_value()) selected = model_.find(*selectedKey_);
  if (!selected.has_value()) selectedKey_.reset();
  std::optional<int> top;
  if (topKey_.has_value()) top = model_.find(*topKey_);
  if (top.has_value()) {
    const int shown = topRow();
    RECT row{LVIR_BOUNDS, 0, 0, 0};
    // LVM_SCROLL message: in report view the distance is in pixels, rounded to whole rows.
    if (*top != shown && SendMessageW(list_, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row))) {
      SendMessageW(list_, LVM_SCROLL, 0, static_cast<LPARAM>((*top - shown) * (row.bottom - row.top)));
    }
  }
  if (selected.has_value()) select(selected, false);
  InvalidateRect(list_, nullptr, FALSE);
  quiet_ = false;
  rememberTop();
}

void TableView::updateRow(int row) {
  if (list_ != nullptr) SendMessageW(list_, LVM_REDRAWITEMS, row, row);
}

std::optional<int> TableView::currentRow() const {
  if (list_ == nullptr) return std::nullopt;
  // LVM_GETNEXTITEM message: from -1, the first item with the state. A search for the selected
  // item walks every row in Wine's list; the focused one is known, and one row is selected at most.
  if (SendMessageW(list_, LVM_GETSELECTEDCOUNT, 0, 0) == 0) return std::nullopt;
  auto row = static_cast<int>(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED | LVNI_SELECTED));
  if (row < 0) row = static_cast<int>(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  if (row < 0) return std::nullopt;
  return row;
}

void TableView::setCurrentRow(std::optional<int> row) {
  if (list_ == nullptr) return;
  quiet_ = true;
  select(row, true);
  quiet_ = false;
  selectedKey_.reset();
  if (row.has_value() && *row >= 0 && *row < model_.rowCount()) selectedKey_ = model_.key(*row);
}

int TableView::topRow() const {
  if (list_ == nullptr) return 0;
  return static_cast<int>(SendMessageW(list_, LVM_GETTOPINDEX, 0, 0));
}

void TableView::setAlternateRowColour(std::optional<Colour> colour) {
  alternate_ = colour;
  if (list_ != nullptr) InvalidateRect(list_, nullptr, FALSE);
}

bool TableView::setLastColumnStretched(bool stretched) {
  if (list_ == nullptr || columns_.empty()) return false;
  lastStretched_ = stretched;
  stretchLastColumn();
  return true;
}

void TableView::stretchLastColumn() {
  if (!lastStretched_ || list_ == nullptr || columns_.empty()) return;
  RECT client{};
  if (!GetClientRect(list_, &client)) return;
  const std::size_t last = columns_.size() - 1;
  int others = 0;
  for (std::size_t i = 0; i < last; ++i) others += static_cast<int>(SendMessageW(list_, LVM_GETCOLUMNWIDTH, i, 0));
  const int width = std::max<int>(client.right - others, ScaleForDpi(columns_[last].width, dpi()));
  SendMessageW(list_, LVM_SETCOLUMNWIDTH, last, width);
}

std::optional<int> TableView::rowAt(int x, int y) const {
  if (list_ == nullptr) return std::nullopt;
  LVHITTESTINFO hit{};
  hit.pt = {x, y};
  const auto row = static_cast<int>(SendMessageW(list_, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  if (row < 0 || row >= model_.rowCount() || (hit.flags & LVHT_ONITEM) == 0) return std::nullopt;
  return row;
}

LayoutItem TableView::contentItem(int dpi) const {
  int width = 0;
  for (const TableColumn& column : columns_) width += column.width;
  LayoutItem item;
  item.ideal = ScaleForDpi(Size{width + 4, 200}, dpi);
  item.minimum = ScaleForDpi(Size{60, 60}, dpi);
  item.horizontal = {true, true, false};
  item.vertical = {true, true, false};
  return item;
}

std::optional<std::intptr_t> TableView::handleMessage(const Message& message) {
  switch (message.id) {
    case WM_SIZE:
      if (list_ != nullptr) {
        SetWindowPos(list_, nullptr, 0, 0, LOWORD(message.lParam), HIWORD(message.lParam),
                     SWP_NOZORDER | SWP_NOACTIVATE);
        stretchLastColumn();
      }
      return 0;
    case WM_SETFOCUS:
      if (list_ != nullptr) SetFocus(list_);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the list covers the whole client area
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(message.lParam);
      if (list_ == nullptr || header->hwndFrom != list_) return std::nullopt;
      if (!tTableClock.enabled) return handleListNotify(header);
      const auto start = std::chrono::steady_clock::now();
      const std::optional<std::intptr_t> answer = handleListNotify(header);
      tTableClock.inside += std::chrono::steady_clock::now() - start;
      ++tTableClock.notifications;
      return answer;
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::intptr_t> TableView::handleListNotify(const void* notification) {
  const auto* header = static_cast<const NMHDR*>(notification);
  switch (header->code) {
    case LVN_GETDISPINFOW: {
      // LVN_GETDISPINFO notification: fill what the mask asks for; the text goes into the list's buffer.
      auto* info = reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(header));
      LVITEMW& item = info->item;
      const int row = item.iItem;
      if (row < 0 || row >= model_.rowCount()) return 0;
      if ((item.mask & LVIF_TEXT) != 0 && item.pszText != nullptr && item.cchTextMax > 0) {
        const std::wstring text = platform::win::wide(model_.text(row, item.iSubItem));
        const std::size_t length = std::min(text.size(), static_cast<std::size_t>(item.cchTextMax - 1));
        std::wmemcpy(item.pszText, text.data(), length);
        item.pszText[length] = L'\0';
      }
      if ((item.mask & LVIF_STATE) != 0 && options_.checkBoxes && item.iSubItem == 0) {
        item.state = (item.state & ~LVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(model_.checked(row) ? 2 : 1);
        item.stateMask |= LVIS_STATEIMAGEMASK;
      }
      return 0;
    }
    case LVN_ODFINDITEMW:
      return -1;  // no type-ahead search over rows the list does not hold
    case NM_CUSTOMDRAW:
      return customDraw(const_cast<NMHDR*>(header));
    case LVN_ITEMCHANGED: {
      const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
      if ((change->uChanged & LVIF_STATE) != 0 && ((change->uNewState ^ change->uOldState) & LVIS_SELECTED) != 0) {
        selectionChanged();
      }
      return 0;
    }
    case LVN_ODSTATECHANGED:
      selectionChanged();
      return 0;
    default:
      return std::nullopt;
  }
}

std::intptr_t TableView::customDraw(void* notification) {
  auto* draw = static_cast<NMLVCUSTOMDRAW*>(notification);
  switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      rememberTop();
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
      return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
      const auto row = static_cast<int>(draw->nmcd.dwItemSpec);
      if (row < 0 || row >= model_.rowCount()) return CDRF_DODEFAULT;
      const CellColours colours = model_.colours(row, draw->iSubItem);
      // The list keeps the last cell's colours for the next one: every cell sets both.
      draw->clrText = colours.text.has_value() ? ToColorRef(*colours.text) : GetSysColor(COLOR_WINDOWTEXT);
      if (colours.background.has_value()) {
        draw->clrTextBk = ToColorRef(*colours.background);
      } else if (alternate_.has_value() && row % 2 == 1) {
        draw->clrTextBk = ToColorRef(*alternate_);
      } else {
        draw->clrTextBk = GetSysColor(COLOR_WINDOW);
      }
      return CDRF_NEWFONT;
    }
    default:
      return CDRF_DODEFAULT;
  }
}

std::optional<std::intptr_t> TableView::handleListMessage(const Message& message) {
  // Mouse messages carry signed client coordinates, WM_CONTEXTMENU screen ones.
  const int x = static_cast<short>(LOWORD(message.lParam));
  const int y = static_cast<short>(HIWORD(message.lParam));
  switch (message.id) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      const std::optional<int> row = rowAt(x, y);
      if (options_.checkBoxes && row.has_value() && onCheckBox(*row, x, y)) {
        // The box toggles, as a check box does; the selection stays where it was.
        SetFocus(list_);
        toggle(*row);
        return 0;
      }
      SetFocus(list_);
      // The row is selected here rather than by the list, whose own way is slow over many rows.
      userSelect(row, false);
      if (message.id == WM_LBUTTONDBLCLK && row.has_value() && activated_) activated_(*row);
      return 0;
    }
    case WM_RBUTTONDOWN: {
      SetFocus(list_);
      if (const std::optional<int> row = rowAt(x, y)) userSelect(row, false);
      return 0;
    }
    case WM_RBUTTONUP: {
      POINT screen{x, y};
      ClientToScreen(list_, &screen);
      if (menu_) menu_(TableMenuEvent{rowAt(x, y), screen.x, screen.y});
      return 0;  // no WM_CONTEXTMENU after it: the menu event was this
    }
    case WM_CONTEXTMENU: {
      TableMenuEvent event;
      if (message.lParam == -1) {
        // The menu key: the current row, at its left end.
        event.row = currentRow();
        POINT point{0, 0};
        RECT bounds{LVIR_BOUNDS, 0, 0, 0};
        if (event.row.has_value() &&
            SendMessageW(list_, LVM_GETITEMRECT, *event.row, reinterpret_cast<LPARAM>(&bounds))) {
          point = {bounds.left, bounds.bottom};
        }
        ClientToScreen(list_, &point);
        event.screenX = point.x;
        event.screenY = point.y;
      } else {
        POINT point{x, y};
        event.screenX = x;
        event.screenY = y;
        ScreenToClient(list_, &point);
        event.row = rowAt(point.x, point.y);
      }
      if (menu_) menu_(event);
      return 0;
    }
    case WM_KEYDOWN: {
      if (message.wParam == VK_SPACE && options_.checkBoxes) {
        const auto focused =
            static_cast<int>(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
        if (focused >= 0) toggle(focused);
        return 0;
      }
      if (message.wParam == VK_RETURN) {
        if (const std::optional<int> row = currentRow(); row.has_value() && activated_) activated_(*row);
        return 0;
      }
      if (const std::optional<int> row = movedRow(static_cast<unsigned>(message.wParam))) {
        userSelect(row, true);
        rememberTop();
        return 0;
      }
      const std::intptr_t result = passOn(message);
      rememberTop();
      return result;
    }
    case WM_GETDLGCODE: {
      // In a dialog, Enter on the list activates its row rather than pressing the default button.
      const auto* queued = reinterpret_cast<const MSG*>(message.lParam);
      if (queued == nullptr || queued->message != WM_KEYDOWN || queued->wParam != VK_RETURN || !activated_) {
        return std::nullopt;
      }
      return passOn(message) | DLGC_WANTMESSAGE;
    }
    case WM_CHAR:
      // Space and Enter were keys of ours; the list would search the rows for them.
      if (message.wParam == L' ' || message.wParam == L'\r') return 0;
      return std::nullopt;
    case WM_VSCROLL:
    case WM_MOUSEWHEEL: {
      const std::intptr_t result = passOn(message);
      rememberTop();
      return result;
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::intptr_t> TableView::handleHeaderMessage(const Message& message) {
  if (message.id != HDM_LAYOUT || options_.headerHeight <= 0) return std::nullopt;
  // HDM_LAYOUT message: the header says where it goes and what it leaves to the list; ours is taller.
  const LRESULT result = DefSubclassProc(header_, message.id, message.wParam, message.lParam);
  auto* layout = reinterpret_cast<HDLAYOUT*>(message.lParam);
  const int height = ScaleForDpi(options_.headerHeight, dpi());
  layout->prc->top += height - layout->pwpos->cy;
  layout->pwpos->cy = height;
  return result;
}

std::optional<int> TableView::movedRow(unsigned key) const {
  const int count = model_.rowCount();
  if (count <= 0) return std::nullopt;
  const auto focused = static_cast<int>(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  const int from = focused >= 0 ? focused : currentRow().value_or(-1);
  const int page = std::max(static_cast<int>(SendMessageW(list_, LVM_GETCOUNTPERPAGE, 0, 0)), 1);
  switch (key) {
    case VK_UP:
      return std::max(from - 1, 0);
    case VK_DOWN:
      return std::min(from + 1, count - 1);
    case VK_PRIOR:
      return std::max(from - page, 0);
    case VK_NEXT:
      return std::min(std::max(from, 0) + page, count - 1);
    case VK_HOME:
      return 0;
    case VK_END:
      return count - 1;
    default:
      return std::nullopt;
  }
}

std::intptr_t TableView::passOn(const Message& message) {
  return DefSubclassProc(list_, message.id, message.wParam, message.lParam);
}

bool TableView::onCheckBox(int row, int x, int y) const {
  LVHITTESTINFO hit{};
  hit.pt = {x, y};
  SendMessageW(list_, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
  // With full-row selection a list may report every part of the row at once (Wine does): only the
  // state image alone is sure; otherwise the box is the state image's width at the row's left end,
  // inside the first column.
  if ((hit.flags & LVHT_ONITEM) == LVHT_ONITEMSTATEICON) return true;
  auto* images = reinterpret_cast<HIMAGELIST>(SendMessageW(list_, LVM_GETIMAGELIST, LVSIL_STATE, 0));
  int width = 0;
  int height = 0;
  RECT bounds{LVIR_BOUNDS, 0, 0, 0};
  if (images == nullptr || !ImageList_GetIconSize(images, &width, &height) ||
      !SendMessageW(list_, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&bounds))) {
    return false;
  }
  const auto firstColumn = static_cast<int>(SendMessageW(list_, LVM_GETCOLUMNWIDTH, 0, 0));
  const int right = std::min(bounds.left + width + ScaleForDpi(4, dpi()), bounds.left + firstColumn);
  return x >= bounds.left && x < right && y >= bounds.top && y < bounds.bottom;
}

void TableView::toggle(int row) {
  if (row < 0 || row >= model_.rowCount()) return;
  model_.setChecked(row, !model_.checked(row));
  updateRow(row);
}

void TableView::selectionChanged() {
  if (quiet_) return;
  const std::optional<int> row = currentRow();
  std::optional<std::string> key;
  if (row.has_value() && *row < model_.rowCount()) key = model_.key(*row);
  selectedKey_ = std::move(key);
  if (selected_) selected_(row);
}

void TableView::clearSelection() {
  // LVM_SETITEMSTATE message. Wine's owner-data list walks all its rows when a selection moves or
  // item -1 is cleared; the rows that hold the selection and the focus are cleared one by one instead.
  LVITEMW none{};
  none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  const std::optional<int> selected = currentRow();
  const auto focused = static_cast<int>(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  if (selected.has_value()) SendMessageW(list_, LVM_SETITEMSTATE, *selected, reinterpret_cast<LPARAM>(&none));
  if (focused >= 0 && focused != selected) SendMessageW(list_, LVM_SETITEMSTATE, focused, reinterpret_cast<LPARAM>(&none));
}

void TableView::userSelect(std::optional<int> row, bool scroll) {
  if (row == currentRow()) return;
  quiet_ = true;
  select(row, scroll);
  quiet_ = false;
  selectionChanged();
}

void TableView::select(std::optional<int> row, bool scroll) {
  if (row.has_value() && row == currentRow()) {
    if (scroll) SendMessageW(list_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(*row), FALSE);
    return;
  }
  clearSelection();
  if (!row.has_value() || *row < 0 || *row >= model_.rowCount()) return;
  LVITEMW state{};
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(*row), reinterpret_cast<LPARAM>(&state));
  if (scroll) SendMessageW(list_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(*row), FALSE);
}

void TableView::rememberTop() {
  if (list_ == nullptr) return;
  const int top = topRow();
  if (top >= 0 && top < model_.rowCount()) {
    topKey_ = model_.key(top);
  } else {
    topKey_.reset();
  }
}

void TableView::refreshFonts() {
  Widget::refreshFonts();
  if (list_ == nullptr) return;
  // The list hands its font on to its header.
  SendMessageW(list_, WM_SETFONT, reinterpret_cast<WPARAM>(font()), TRUE);
  applyMetrics();
}

void TableView::applyMetrics() {
  const int currentDpi = dpi();
  if (metricsDpi_ != currentDpi && metricsDpi_ > 0) {
    // Widths the user dragged are kept, scaled to the new DPI.
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const auto width = static_cast<int>(SendMessageW(list_, LVM_GETCOLUMNWIDTH, i, 0));
      SendMessageW(list_, LVM_SETCOLUMNWIDTH, i, MulDiv(width, currentDpi, metricsDpi_));
    }
  }
  metricsDpi_ = currentDpi;
  if (options_.checkBoxes) {
    HIMAGELIST images = MakeCheckImages(ScaleForDpi(kCheckImageSide, currentDpi), ScaleForDpi(kCheckBoxInset, currentDpi));
    // LVM_SETIMAGELIST message: LVSIL_STATE holds the images that INDEXTOSTATEIMAGEMASK picks.
    SendMessageW(list_, LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(images));
    if (checkImages_ != nullptr) ImageList_Destroy(static_cast<HIMAGELIST>(checkImages_));
    checkImages_ = images;
  }
  if (options_.rowHeight > 0) {
    // A report row is as tall as its small images: empty ones of one pixel's width set the height.
    HIMAGELIST images = ImageList_Create(1, ScaleForDpi(options_.rowHeight, currentDpi), ILC_COLOR32, 0, 1);
    SendMessageW(list_, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
    if (heightImages_ != nullptr) ImageList_Destroy(static_cast<HIMAGELIST>(heightImages_));
    heightImages_ = images;
  }
}

}  // namespace talvex::uikit

// TableView over a 100,000-row model in a real list view (Wine + Xvfb, at 96 and 144 DPI): it asks
// only for the rows on screen; the check boxes toggle on a click on the box and on Space; a reset
// keeps the selected row and the top row by key, or drops a selection whose row is gone; menu and
// double-click events name the row under the pointer; a model that throws ends the loop.
#include "uikit/win/table_view.hpp"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/win/gui.hpp"
#include "uikit/dpi.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/window.hpp"

namespace talvex::uikit {
namespace {

using namespace std::chrono_literals;

// Far more rows than fit on a page, so drawing rows that are off screen would show up in the
// model's asked set.
constexpr int kRows = 100'000;
constexpr Colour kAlternate{232, 240, 252};

// Rows named by a number that stays with the row when rows come and go before it.
class CountingModel : public RowModel {
 public:
  // Row i starts with id i; the ids are the keys, so a reset can find a row again after rows are
  // inserted or erased before it.
  explicit CountingModel(int rows) {
    for (int i = 0; i < rows; ++i) ids_.push_back(i);
    checks_.assign(rows, false);
  }

  int rowCount() const override { return static_cast<int>(ids_.size()); }
  std::string text(int row, int column) const override {
    touch(row);
    if (failing) throw std::runtime_error("model");
    if (row < 0 || row >= rowCount()) return {};
    switch (column) {
      case 1:
        return "节点 " + std::to_string(ids_[row]);
      case 2:
        return "127.0.0." + std::to_string(ids_[row] % 250 + 1) + ":1080";
      default:
        return {};
    }
  }
  bool checked(int row) const override {
    touch(row);
    return checks_[row];
  }
  void setChecked(int row, bool checked) override { checks_[row] = checked; }
  CellColours colours(int row, int column) const override {
    touch(row);
    // Ids 3, 10, 17 and so on, remainder 3 mod 7, get a red foreground and no background in the
    // address column.
    if (column == 2 && ids_[row] % 7 == 3) return {Colour{200, 40, 40}, std::nullopt};
    return {};
  }
  // The key follows the id, not the position: after prepend(3) the row keyed "1200" sits at
  // position 1203.
  std::string key(int row) const override { return std::to_string(ids_[row]); }

  void erase(int row) {
    ids_.erase(ids_.begin() + row);
    checks_.erase(checks_.begin() + row);
  }
  // Each new id goes to the front, so prepend(3) gives -3, -2, -1 ahead of id 0; negative ids
  // never clash with the original keys 0 to rows-1.
  void prepend(int count) {
    for (int i = 0; i < count; ++i) {
      ids_.insert(ids_.begin(), -1 - i);
      checks_.insert(checks_.begin(), false);
    }
  }

  // Rows queried since the last clear; mutable because the const query methods fill it.
  mutable std::set<int> asked;
  // When set, every text query throws "model".
  bool failing = false;

 private:
  void touch(int row) const { asked.insert(row); }

  std::vector<int> ids_;
  std::vector<bool> checks_;
};

class TableViewTest : public ::testing::Test {
 protected:
  // Columns are a 34-wide check-box column, a 120-wide name and a 160-wide address; 28 and 32 are
  // the row and header heights checked later at the window's DPI.
  TableViewTest() {
    window_.setLayout(BoxLayout(Orientation::Vertical).setMargins({8, 8, 8, 8}));
    window_.setFont({"Microsoft YaHei", 9, false});
    table_ = &window_.add<TableView>(model_,
                                     std::vector<TableColumn>{{"", 34}, {"名称", 120}, {"节点地址", 160}},
                                     TableOptions{true, 28, 32});
    table_->setStretch(1);
    table_->setAlternateRowColour(kAlternate);
    table_->setMenuHandler([this](const TableMenuEvent& event) { menus_.push_back(event); });
    table_->setActivationHandler([this](int row) { activated_.push_back(row); });
    const int dpi = window_.dpi();
    // The window size is scaled to its DPI, and the 200 ms pump lets the list lay out and paint
    // before each test starts.
    window_.setBounds({40, 40, ScaleForDpi(560, dpi), ScaleForDpi(420, dpi)});
    window_.setVisible(true);
    test::gui::PumpFor(200ms);
  }

  HWND list() const { return table_->listView(); }
  RECT rowBounds(int row) const {
    // LVM_GETITEMRECT reads which part to measure from left on input; LVIR_BOUNDS asks for the
    // whole row.
    RECT bounds{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(list(), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&bounds));
    return bounds;
  }
  // The middle of a row's check box, or of its text in the second column.
  POINT boxOf(int row) const {
    const RECT bounds = rowBounds(row);
    // 8 logical pixels into the row falls in the 34-wide check-box column; textOf goes 30 pixels
    // into the second column.
    return {bounds.left + ScaleForDpi(8, window_.dpi()), (bounds.top + bounds.bottom) / 2};
  }
  POINT textOf(int row) const {
    const RECT bounds = rowBounds(row);
    return {bounds.left + ScaleForDpi(34 + 30, window_.dpi()), (bounds.top + bounds.bottom) / 2};
  }
  // Counts only the fully visible rows.
  int rowsPerPage() const { return static_cast<int>(SendMessageW(list(), LVM_GETCOUNTPERPAGE, 0, 0)); }
  // Posted rather than sent, then pumped, so the list handles the button pair through its normal
  // message flow.
  void rightClick(POINT point) {
    const LPARAM at = MAKELPARAM(point.x, point.y);
    PostMessageW(list(), WM_RBUTTONDOWN, MK_RBUTTON, at);
    PostMessageW(list(), WM_RBUTTONUP, 0, at);
    test::gui::PumpFor(50ms);
  }
  // asked is cleared first, so after the synchronous paint it holds only the rows this paint asked
  // for.
  void repaint() {
    model_.asked.clear();
    InvalidateRect(list(), nullptr, TRUE);
    UpdateWindow(list());
    test::gui::PumpFor(50ms);
  }

  Application application_{{"TALVEX Tests", "UikitTable"}};
  // Declared before window_, so it is destroyed after the window and the table that uses it.
  CountingModel model_{kRows};
  Window window_;
  TableView* table_ = nullptr;
  std::vector<TableMenuEvent> menus_;
  std::vector<int> activated_;
};

TEST_F(TableViewTest, AsksTheModelOnlyForTheRowsOnScreen) {
  ASSERT_EQ(SendMessageW(list(), LVM_GETITEMCOUNT, 0, 0), kRows);
  const int page = rowsPerPage();
  ASSERT_GT(page, 3);
  // Top, middle and last page: selecting the page's last row and then top brings that page into
  // view, and the checks use the real topRow() rather than top.
  for (const int top : {0, 50'000, kRows - page}) {
    table_->setCurrentRow(top + page - 1);
    table_->setCurrentRow(top);
    repaint();
    const int shown = table_->topRow();
    ASSERT_FALSE(model_.asked.empty()) << "nothing was drawn at " << top;
    // page + 1 leaves room for one partly visible row below the full ones.
    EXPECT_LE(model_.asked.size(), static_cast<std::size_t>(page + 1)) << "at " << top;
    EXPECT_GE(*model_.asked.begin(), shown);
    EXPECT_LE(*model_.asked.rbegin(), shown + page);
  }
}

TEST_F(TableViewTest, AClickOnTheBoxTogglesTheRowsCheck) {
  // A second click on the same box must clear it again.
  test::gui::ClickByMessage(list(), boxOf(2));
  test::gui::PumpFor(50ms);
  EXPECT_TRUE(model_.checked(2));
  test::gui::ClickByMessage(list(), boxOf(2));
  test::gui::PumpFor(50ms);
  EXPECT_FALSE(model_.checked(2));
  // A click on the row's text selects it and leaves the box alone.
  test::gui::ClickByMessage(list(), textOf(4));
  test::gui::PumpFor(50ms);
  EXPECT_FALSE(model_.checked(4));
  EXPECT_EQ(table_->currentRow(), 4);
}

TEST_F(TableViewTest, SpaceTogglesTheCurrentRowsCheck) {
  table_->setCurrentRow(6);
  SetFocus(list());
  for (const bool want : {true, false}) {
    SendMessageW(list(), WM_KEYDOWN, VK_SPACE, 0);
    // The whole key sequence is sent, WM_CHAR included, so a space that started a type-ahead
    // search would show as a moved current row.
    SendMessageW(list(), WM_CHAR, L' ', 0);
    SendMessageW(list(), WM_KEYUP, VK_SPACE, 0);
    EXPECT_EQ(model_.checked(6), want);
  }
  EXPECT_EQ(table_->currentRow(), 6);  // no type-ahead search moved it
}

TEST_F(TableViewTest, NavigationKeysMoveTheSelectionAndTellTheHandler) {
  std::vector<std::optional<int>> told;
  table_->setSelectionHandler([&](std::optional<int> row) { told.push_back(row); });
  table_->setCurrentRow(6);
  const int page = rowsPerPage();
  struct KeyCase {
    WPARAM key;
    int want;
  };
  // VK_NEXT from 6 lands one page down, at 6 + page; VK_DOWN on the last row stays at kRows - 1,
  // so that step and the initial setCurrentRow(6) are both missing from told.
  for (const KeyCase& step : {KeyCase{VK_DOWN, 7}, KeyCase{VK_UP, 6}, KeyCase{VK_NEXT, 6 + page},
                              KeyCase{VK_END, kRows - 1}, KeyCase{VK_DOWN, kRows - 1}, KeyCase{VK_HOME, 0}}) {
    SendMessageW(list(), WM_KEYDOWN, step.key, 0);
    EXPECT_EQ(table_->currentRow(), step.want) << "key " << step.key;
  }
  // setCurrentRow is not the user's; a key that does not move the row tells nothing.
  EXPECT_EQ(told, (std::vector<std::optional<int>>{7, 6, 6 + page, kRows - 1, 0}));
  // After Home the list is scrolled back to the first row.
  EXPECT_EQ(table_->topRow(), 0);
}

TEST_F(TableViewTest, AResetKeepsTheSelectedRowAndTheTopRowByKey) {
  // Deep enough that the top row is past 1,000; prepending 3 rows must then shift both the
  // selection and the top row by 3, since both are found again by key.
  table_->setCurrentRow(1'200);
  test::gui::PumpFor(50ms);
  const int top = table_->topRow();
  ASSERT_GT(top, 1'000);
  model_.prepend(3);
  table_->reset();
  test::gui::PumpFor(50ms);
  EXPECT_EQ(table_->currentRow(), 1'203);
  EXPECT_EQ(table_->topRow(), top + 3);
  EXPECT_EQ(SendMessageW(list(), LVM_GETITEMCOUNT, 0, 0), kRows + 3);
}

TEST_F(TableViewTest, AResetThatRemovesTheSelectedRowDropsTheSelection) {
  test::gui::ClickByMessage(list(), textOf(5));
  test::gui::PumpFor(50ms);
  ASSERT_EQ(table_->currentRow(), 5);
  // Erasing the selected row's key leaves the reset nothing to select, and the list count drops by
  // one.
  model_.erase(5);
  table_->reset();
  EXPECT_EQ(table_->currentRow(), std::nullopt);
  EXPECT_EQ(SendMessageW(list(), LVM_GETITEMCOUNT, 0, 0), kRows - 1);
}

TEST_F(TableViewTest, MenuAndDoubleClickEventsNameTheRowUnderThePointer) {
  table_->setCurrentRow(0);
  rightClick(textOf(3));
  ASSERT_EQ(menus_.size(), 1U);
  EXPECT_EQ(menus_[0].row, 3);
  // The right-click's event also reports the screen point of the click.
  EXPECT_EQ(table_->currentRow(), 3);  // the row under the pointer is selected before the menu
  POINT screen = textOf(3);
  ClientToScreen(list(), &screen);
  EXPECT_EQ(menus_[0].screenX, screen.x);
  EXPECT_EQ(menus_[0].screenY, screen.y);

  // Right of the last column there is no row.
  RECT client{};
  GetClientRect(list(), &client);
  // 4 pixels in from the client's right edge lies past the three columns' combined width, where no
  // item is hit.
  rightClick({client.right - 4, textOf(1).y});
  ASSERT_EQ(menus_.size(), 2U);
  EXPECT_EQ(menus_[1].row, std::nullopt);

  // The double-click is posted with its button-up and pumped; activation must report row 7 once.
  PostMessageW(list(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(textOf(7).x, textOf(7).y));
  PostMessageW(list(), WM_LBUTTONUP, 0, MAKELPARAM(textOf(7).x, textOf(7).y));
  test::gui::PumpFor(50ms);
  EXPECT_EQ(activated_, std::vector<int>{7});
}

// The invalidated list repaints inside run(), where the first text query throws and run() must
// rethrow it.
TEST_F(TableViewTest, AThrowingModelReachesTheOuterLoop) {
  model_.failing = true;
  InvalidateRect(list(), nullptr, TRUE);
  try {
    application_.run();
    ADD_FAILURE() << "the loop ended without the model's failure";
  } catch (const std::runtime_error& failure) {
    EXPECT_STREQ(failure.what(), "model");
  }
}

TEST_F(TableViewTest, DrawsChecksColoursAndAlternateRows) {
  model_.setChecked(0, true);
  model_.setChecked(3, true);
  // The model was changed directly, so the two rows are redrawn to show their ticks.
  table_->updateRow(0);
  table_->updateRow(3);
  repaint();
  const std::string shot = test::gui::SaveScreenshot(window_.handle(), "uikit-table");
  EXPECT_FALSE(shot.empty()) << "the table screenshot was not written";
  test::gui::ExpectInk(list(), {255, 255, 255}, 0.01, "uikit-table-ink");
  // Row 1's far end, past its text, shows the alternate colour; row 2's the list's white.
  const RECT odd = rowBounds(1);
  const RECT even = rowBounds(2);
  // Each sample strip runs from 3 margins to 1 margin in from the row's right end and 2 pixels in
  // from top and bottom, past where the text ends.
  const int margin = ScaleForDpi(6, window_.dpi());
  test::gui::ExpectMeanColour(list(), {odd.right - 3 * margin, odd.top + 2, odd.right - margin, odd.bottom - 2},
                              {kAlternate.red, kAlternate.green, kAlternate.blue}, 6, "uikit-table-alternate");
  test::gui::ExpectMeanColour(list(), {even.right - 3 * margin, even.top + 2, even.right - margin, even.bottom - 2},
                              {255, 255, 255}, 6, "uikit-table-plain");
  // The ticked box differs from the clear one.
  const test::gui::Image image = test::gui::CaptureClient(list());
  const RECT box0{boxOf(0).x - margin, boxOf(0).y - margin, boxOf(0).x + margin, boxOf(0).y + margin};
  const RECT box2{boxOf(2).x - margin, boxOf(2).y - margin, boxOf(2).x + margin, boxOf(2).y + margin};
  const test::gui::Rgb ticked = test::gui::MeanColour(image, box0);
  const test::gui::Rgb clear = test::gui::MeanColour(image, box2);
  // The summed per-channel difference between row 0's ticked box and row 2's clear box must exceed
  // 30.
  EXPECT_GT(std::abs(ticked.red - clear.red) + std::abs(ticked.green - clear.green) + std::abs(ticked.blue - clear.blue),
            30);
}

TEST_F(TableViewTest, RowAndHeaderHeightsFollowTheDpi) {
  const int dpi = window_.dpi();
  const RECT row = rowBounds(0);
  // Rows may be taller than 28 at this DPI, but the header must be exactly 32 scaled; the class
  // name shows a real list view control.
  EXPECT_GE(row.bottom - row.top, ScaleForDpi(28, dpi));
  RECT header{};
  GetWindowRect(table_->header(), &header);
  EXPECT_EQ(header.bottom - header.top, ScaleForDpi(32, dpi));
  wchar_t className[32] = {};
  GetClassNameW(table_->listView(), className, 32);
  EXPECT_STREQ(className, WC_LISTVIEWW);
}

TEST_F(TableViewTest, AStretchedLastColumnFollowsTheListsWidth) {
  const auto columnsWidth = [this] {
    int width = 0;
    for (int i = 0; i < 3; ++i) width += static_cast<int>(SendMessageW(list(), LVM_GETCOLUMNWIDTH, i, 0));
    return width;
  };
  const auto listWidth = [this] {
    RECT client{};
    GetClientRect(list(), &client);
    return static_cast<int>(client.right);
  };
  const int dpi = window_.dpi();
  EXPECT_FALSE(table_->lastColumnStretched());
  // Once stretched, the three columns together fill the client width exactly, and keep doing so as
  // the window is widened and narrowed.
  ASSERT_TRUE(table_->setLastColumnStretched(true));
  EXPECT_TRUE(table_->lastColumnStretched());
  EXPECT_EQ(columnsWidth(), listWidth());

  for (const int width : {700, 640, 900}) {
    window_.setBounds({40, 40, ScaleForDpi(width, dpi), ScaleForDpi(420, dpi)});
    test::gui::PumpFor(50ms);
    EXPECT_EQ(columnsWidth(), listWidth()) << width;
  }
  // Narrower than the columns need: the last keeps its own width.
  window_.setBounds({40, 40, ScaleForDpi(200, dpi), ScaleForDpi(420, dpi)});
  test::gui::PumpFor(50ms);
  // At 200 the columns need more room than there is, so the last column keeps at least its own 160
  // at this DPI.
  EXPECT_GE(SendMessageW(list(), LVM_GETCOLUMNWIDTH, 2, 0), ScaleForDpi(160, dpi));

  ASSERT_TRUE(table_->setLastColumnStretched(false));
  window_.setBounds({40, 40, ScaleForDpi(900, dpi), ScaleForDpi(420, dpi)});
  test::gui::PumpFor(50ms);
  // With stretching off, widening to 900 leaves unused space right of the columns.
  EXPECT_LT(columnsWidth(), listWidth()) << "no longer stretched";
}

}  // namespace
}  // namespace talvex::uikit

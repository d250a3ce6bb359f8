// The header check in a real table's header (Wine + Xvfb, 96 and 144 DPI): centred over column 0,
// a click moves mixed and clear to ticked and ticked to clear and reports the flag, and every other
// command reaches the header's own procedure.
#include "ui/headercheck/win/header_check.hpp"

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/win/gui.hpp"
#include "ui/headercheck/header_check_geometry.hpp"
#include "uikit/dpi.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/table_view.hpp"
#include "uikit/win/window.hpp"

namespace talvex::ui {
namespace {

// Supplies two rows whose cell text is row * 10 + column, so row 1, column 2 reads "12", keyed by
// the row number.
class TwoRows : public uikit::RowModel {
 public:
  int rowCount() const override { return 2; }
  std::string text(int row, int column) const override { return std::to_string(row * 10 + column); }
  std::string key(int row) const override { return std::to_string(row); }
};

// Below the check's hook: what the header's own procedure received.
std::vector<WPARAM> gCommandsBelow;
// Logs the wParam of each WM_COMMAND that reaches this level, then passes every message on
// unchanged; the fixture clears the shared log before each test.
LRESULT CALLBACK recordCommands(HWND window, UINT id, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  if (id == WM_COMMAND) gCommandsBelow.push_back(wParam);
  return DefSubclassProc(window, id, wParam, lParam);
}

class HeaderCheckTest : public ::testing::Test {
 protected:
  HeaderCheckTest() {
    owner_.setBounds({20, 20, uikit::ScaleForDpi(600, owner_.dpi()), uikit::ScaleForDpi(300, owner_.dpi())});
    owner_.setLayout(uikit::BoxLayout(uikit::Orientation::Vertical));
    // The first column, 34 wide and untitled, holds the check; a 44-pixel header is the height the
    // geometry cases use at 96 DPI, where the box lands at (10, 15).
    table_ = &owner_.add<uikit::TableView>(rows_, std::vector<uikit::TableColumn>{{"", 34}, {"ID", 80}, {"地址", 160}},
                                           uikit::TableOptions{.checkBoxes = true, .headerHeight = 44});
    table_->setStretch(1);
    owner_.setVisible(true);
    owner_.layoutChildren();
    gCommandsBelow.clear();
  }

  // Declared before owner_, so the application is constructed before the window and destroyed
  // after it.
  uikit::Application application_{{"TALVEX Tests", "UiHeaderCheck"}, {}};
  uikit::Window owner_;
  TwoRows rows_;
  uikit::TableView* table_ = nullptr;
};

// Converts the window's screen rectangle into its parent's client coordinates, mapping a RECT's
// two corners as two POINTs.
RECT rectInParent(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

TEST_F(HeaderCheckTest, SitsCentredOverTheFirstColumn) {
  std::unique_ptr<headerCheck> check = attachHeaderCheck(table_, {});
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->lv(), table_->listView());
  EXPECT_EQ(check->hdr(), table_->header());
  EXPECT_EQ(GetDlgCtrlID(check->button()), kHeaderCheckID);
  const int dpi = talvex::test::gui::ScreenDpi();
  // The box is 14 pixels square, scaled to the screen DPI, so 21 at 144.
  const int side = uikit::ScaleForDpi(14, dpi);
  const RECT placed = rectInParent(check->button());
  EXPECT_EQ(placed.right - placed.left, side);
  EXPECT_EQ(placed.bottom - placed.top, side);
  EXPECT_EQ(placed.left, (uikit::ScaleForDpi(34, dpi) - side) / 2) << "10 at 96 DPI, 15 at 144";
  RECT header{};
  GetClientRect(check->hdr(), &header);
  EXPECT_EQ(placed.top, (header.bottom - side) / 2);

  // A wider first column: the next sync follows it.
  ListView_SetColumnWidth(table_->listView(), 0, uikit::ScaleForDpi(60, dpi));
  // The check moves only on sync; at 96 DPI the 60-wide column then gives (60 − 14) / 2 = 23.
  check->sync();
  EXPECT_EQ(rectInParent(check->button()).left, (uikit::ScaleForDpi(60, dpi) - side) / 2);
}

TEST_F(HeaderCheckTest, AClickMovesTheStateAndReportsTheFlag) {
  std::vector<bool> reported;
  std::unique_ptr<headerCheck> check = attachHeaderCheck(table_, [&](bool flag) { reported.push_back(flag); });
  ASSERT_NE(check, nullptr);
  struct Case {
    int before;
    int after;
    bool flag;
    LRESULT shown;
  };
  const Case cases[] = {
      {kHeaderCheckMixed, kHeaderCheckTicked, true, BST_CHECKED},
      {kHeaderCheckTicked, kHeaderCheckClear, false, BST_UNCHECKED},
      {kHeaderCheckClear, kHeaderCheckTicked, true, BST_CHECKED},
  };
  // Each case sets its starting state first, so its outcome does not depend on the case before;
  // the flags are cleared so each click must report exactly one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    check->setState(c.before);
    if (c.before == kHeaderCheckMixed) {
      EXPECT_EQ(SendMessageW(check->button(), BM_GETCHECK, 0, 0), BST_INDETERMINATE);
    }
    reported.clear();
    talvex::test::gui::ClickButton(check->button());
    EXPECT_EQ(check->state(), c.after);
    EXPECT_EQ(SendMessageW(check->button(), BM_GETCHECK, 0, 0), c.shown);
    EXPECT_EQ(reported, std::vector<bool>{c.flag});
  }
  EXPECT_TRUE(gCommandsBelow.empty()) << "no hook installed below yet";
}

TEST_F(HeaderCheckTest, OtherCommandsReachTheHeadersOwnProcedure) {
  // The recorder goes on first, so it sits below the check's hook, where the header's procedure is.
  ASSERT_TRUE(SetWindowSubclass(table_->header(), recordCommands, 77, 0));
  int changes = 0;
  std::unique_ptr<headerCheck> check = attachHeaderCheck(table_, [&](bool) { ++changes; });
  ASSERT_NE(check, nullptr);
  // Of these three commands, another control's click and the check's focus notice should pass down
  // to the recorder, while the check's own click is taken by the check and reported once.
  SendMessageW(check->hdr(), WM_COMMAND, MAKEWPARAM(5, BN_CLICKED), 0);                // another control
  SendMessageW(check->hdr(), WM_COMMAND, MAKEWPARAM(kHeaderCheckID, BN_SETFOCUS), 0);  // not a click
  SendMessageW(check->hdr(), WM_COMMAND, MAKEWPARAM(kHeaderCheckID, BN_CLICKED), 0);   // the click
  EXPECT_EQ(gCommandsBelow, (std::vector<WPARAM>{MAKEWPARAM(5, BN_CLICKED), MAKEWPARAM(kHeaderCheckID, BN_SETFOCUS)}));
  EXPECT_EQ(changes, 1);
  // Destroying the check removes its hook, so the same click now falls through to the recorder as
  // the third entry.
  check.reset();
  SendMessageW(table_->header(), WM_COMMAND, MAKEWPARAM(kHeaderCheckID, BN_CLICKED), 0);
  EXPECT_EQ(gCommandsBelow.size(), 3u) << "unhooked with the check";
  // Removed under the same id 77 it was installed with.
  RemoveWindowSubclass(table_->header(), recordCommands, 77);
}

TEST(HeaderCheckAttach, NothingWithoutATable) { EXPECT_EQ(attachHeaderCheck(nullptr, {}), nullptr); }

}  // namespace
}  // namespace talvex::ui

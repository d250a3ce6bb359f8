// The nodes page in the real shell over a real store (ShellHarness, Wine + Xvfb, 96 and 144 DPI):
// an import through the dialog from the clipboard and from a file, the row and header checks saved
// to state.json, delete, expiry and copy, the cell colours, and the row menu acting on the node it
// opened on. The page is saved as nodes-<dpi>dpi.png.
#include "ui/nodes/win/nodes_page.hpp"

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "contracts/text.hpp"
#include "core/node_parser.hpp"
#include "store/store.hpp"
#include "support/node_record.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"
#include "support/win/gui.hpp"
#include "ui/checkimage/check_image_geometry.hpp"
#include "ui/dialogs/win/dialog_test_support.hpp"
#include "ui/dialogs/win/expiry_dialog.hpp"
#include "ui/dialogs/win/import_dialog.hpp"
#include "ui/headercheck/win/header_check.hpp"
#include "ui/support/shell_harness.hpp"
#include "ui/theme/colours.hpp"
#include "ui/theme/win/theme.hpp"
#include "ui/theme/win/ui_button.hpp"
#include "ui/toast/win/toast.hpp"
#include "uikit/win/clipboard.hpp"
#include "uikit/win/edit.hpp"
#include "uikit/win/label.hpp"
#include "uikit/win/push_button.hpp"
#include "uikit/win/table_view.hpp"

namespace talvex::ui {
namespace {

using namespace std::chrono_literals;
using contracts::NodeRecord;
using talvex::test::gui::CaptureClient;
using talvex::test::gui::Image;
using talvex::test::gui::PumpFor;
using talvex::test::gui::PumpUntil;
using test::ShellHarness;

constexpr int kNodesPage = 1;

// Builds a node at 127.0.0.<last> on port 1 with the given flag. Different `last` values give the
// hosts that the search test filters on.
NodeRecord loopbackNode(std::string id, int last, bool enabled) {
  // Port 1 on loopback: nobody listens, so any test the page starts fails at once.
  NodeRecord node = talvex::test::MakeNode({.id = std::move(id), .host = "127.0.0." + std::to_string(last), .port = 1});
  // Each caller states the flag itself, so no test depends on MakeNode's default for Enabled.
  node.Enabled = enabled;
  return node;
}

std::string nodeLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "127.0.0.1|1|user" + std::to_string(i) + "|pw\r\n";
  return text;
}

// Takes the largest difference of any one channel, so a tolerance of 8 lets each of red, green and
// blue be off by up to 8. For example, (10,20,30) against (12,25,29) gives 5.
int distance(const talvex::test::gui::Rgb& a, Colour b) {
  return std::max({std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
}

// Counts the pixels of `area` within `tolerance` of `colour`. The area is clipped to the image, so
// a cell partly scrolled out is read only where it shows, and an area wholly outside counts 0.
int pixelsNear(const Image& image, RECT area, Colour colour, int tolerance) {
  int close = 0;
  for (int y = std::max(0L, area.top); y < std::min<long>(image.height, area.bottom); ++y) {
    for (int x = std::max(0L, area.left); x < std::min<long>(image.width, area.right); ++x) {
      if (distance(image.at(x, y), colour) <= tolerance) ++close;
    }
  }
  return close;
}

// Pixels darker than `level` in every channel: text drawn in a dark colour.
int darkPixels(const Image& image, RECT area, int level) {
  int dark = 0;
  for (int y = std::max(0L, area.top); y < std::min<long>(image.height, area.bottom); ++y) {
    for (int x = std::max(0L, area.left); x < std::min<long>(image.width, area.right); ++x) {
      const talvex::test::gui::Rgb& p = image.at(x, y);
      // All three channels must be below `level`, so a strong colour with one bright channel is
      // not counted as dark ink.
      if (p.red < level && p.green < level && p.blue < level) ++dark;
    }
  }
  return dark;
}

// Gets one cell's rectangle in list client coordinates. For subitem 0, LVIR_BOUNDS covers the
// whole row, so the right edge is cut back to the first column's width to keep only the
// check-image cell.
RECT cellRect(HWND list, int row, int column) {
  RECT rect{};
  ListView_GetSubItemRect(list, row, column, LVIR_BOUNDS, &rect);
  if (column == 0) rect.right = rect.left + ListView_GetColumnWidth(list, 0);
  return rect;
}

POINT centreOf(RECT rect) { return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}; }

// Every text of a window and its descendants, joined.
std::wstring allTexts(HWND window) {
  std::wstring texts;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM into) {
        // A text longer than 1023 characters is cut, because the buffer also holds the terminator.
        wchar_t text[1024] = {};
        GetWindowTextW(child, text, 1024);
        *reinterpret_cast<std::wstring*>(into) += text;
        *reinterpret_cast<std::wstring*>(into) += L"\n";
        // Returning TRUE keeps the enumeration going. Each text ends with a newline, so a whole
        // message can be found with find().
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  return texts;
}

// Goes through UTF-16 units, which fit in Windows' 16-bit wchar_t, so the Chinese messages can be
// searched for in window texts.
std::wstring wide(std::string_view text) {
  const std::u16string units = contracts::Utf8ToUtf16(text);
  return std::wstring(units.begin(), units.end());
}

// Each test gets a fresh harness and observers that record every toast and each dialog's controls
// as it opens. The destructor clears every hook, including the file chooser and theme overrides
// that only some tests set, so none of them carries into the next test.
class NodesPageGui : public ::testing::Test {
 protected:
  NodesPageGui() {
    SetToastObserverForTest([this](std::string_view text, ToastKind kind) { toasts_.push_back({std::string(text), kind}); });
    SetImportDialogObserverForTest([this](const importDialogParts& parts) { importParts_ = parts; });
    SetExpiryDialogObserverForTest([this](const expiryDialogParts& parts) { expiryParts_ = parts; });
  }
  ~NodesPageGui() override {
    SetToastObserverForTest({});
    SetImportDialogObserverForTest({});
    SetExpiryDialogObserverForTest({});
    SetImportFileChooserForTest({});
    SetThemeOverridesForTest({});
  }

  // Runs `body` with the nodes page shown, then closes the window whatever the body did.
  void onPage(const std::function<void(Shell&, Page&, const nodesPageParts&)>& body) {
    // The inner lambda is there because ASSERT_* returns only from the function it sits in. A
    // failed assert ends the body, and the toast and shell cleanup below still run.
    const int code = harness_.run([&](Shell& shell) {
      [&] {
        shell.show(kNodesPage);
        // Gives the page time to lay itself out and fill its rows before its parts are read.
        PumpFor(400ms);
        // The parts are fetched once; later refreshes in the bodies go on using the same widgets.
        const std::optional<nodesPageParts> parts = NodesPagePartsForTest(*shell.pages[kNodesPage]);
        ASSERT_TRUE(parts.has_value());
        ASSERT_NE(parts->table, nullptr);
        ASSERT_NE(parts->selectAll, nullptr);
        body(shell, *shell.pages[kNodesPage], *parts);
      }();
      // The toast's window class goes with the shell's application: no window of it may outlive it.
      testing::DropToastWindow();
      ShellHarness::closeConfirmed(shell);
    });
    EXPECT_EQ(code, 0);
  }

  // The nodes state.json holds, read back by a store of its own.
  std::vector<NodeRecord> stored() {
    // Opens the state file with a separate Store, so each check sees what was written to disk. If
    // opening fails it records a non-fatal failure and returns an empty list, so the callers' size
    // checks fail too.
    auto opened = store::Store::OpenAt(harness_.statePath(), harness_.options.stateOptions().storeOptions);
    if (!opened) {
      ADD_FAILURE() << opened.error().message();
      return {};
    }
    return (*opened)->Snapshot().Nodes;
  }

  void clickRowCheck(const nodesPageParts& parts, int row) {
    HWND list = parts.table->listView();
    // Clicks the middle of the row's first cell, where the check image is. The 100 ms pump lets
    // the page handle the click and save.
    talvex::test::gui::ClickByMessage(list, centreOf(cellRect(list, row, 0)));
    PumpFor(100ms);
  }

  ShellHarness harness_;
  // Sets TALVEX_UI_TRACE to 1 while the fixture lives.
  talvex::test::ScopedEnvironment trace_{"TALVEX_UI_TRACE", "1"};
  std::vector<std::pair<std::string, ToastKind>> toasts_;
  // Filled by the dialog observers when each dialog opens; the modal handlers read them to press
  // the dialog's own controls.
  importDialogParts importParts_;
  expiryDialogParts expiryParts_;
};

TEST_F(NodesPageGui, ImportsTwoHundredClipboardLinesAndSaysWhatItSkipped) {
  onPage([&](Shell& shell, Page&, const nodesPageParts& parts) {
    // 200 good lines plus one that is not a node, so the toast must report both the 200 imported
    // and the 1 skipped. If the clipboard cannot be opened, the test is skipped instead of
    // failing.
    if (!uikit::Clipboard::SetText(*shell.mw, nodeLines(200) + "not a node\r\n")) {
      GTEST_SKIP() << "the clipboard could not be opened";
    }
    // Arms a handler for the next modal window. Its `before` step presses the import dialog's
    // start button while the dialog is open.
    const auto driven = talvex::test::gui::DriveNextModal(talvex::test::gui::PressCancel);
    driven->before = [&](HWND) { talvex::test::gui::ClickButton(importParts_.start->handle()); };
    ASSERT_NE(parts.button("导入已复制节点"), nullptr);
    // The dialog runs modally inside this click, so by the next line the handler has either acted
    // or the dialog never opened.
    testing::ClickPaintWidget(parts.button("导入已复制节点")->handle());
    ASSERT_TRUE(driven->acted) << "the dialog never showed";
    ASSERT_FALSE(toasts_.empty());
    // The dialog's own note is replaced at once by the page's, which therefore carries the count.
    EXPECT_EQ(toasts_.back().first, "已导入 200 个节点，后台正在检测；1 行无法解析，已跳过");
    EXPECT_EQ(toasts_.back().second, toastInfo);
    // The same count is checked three ways: in the table model, the total label and the saved
    // state.
    EXPECT_EQ(parts.table->model().rowCount(), 200);
    EXPECT_EQ(parts.totalValue->text(), "200");
    EXPECT_EQ(stored().size(), 200u);
  });
}

TEST_F(NodesPageGui, AFileWithAByteOrderMarkImportsTheSame) {
  talvex::test::TempFolder folder("nodes-import");
  const std::string path = folder.File("节点.txt");
  talvex::test::WriteFile(path, "\xEF\xBB\xBF" + nodeLines(3));
  // Replaces the chooser, so the dialog's file button returns this path without showing a system
  // dialog.
  SetImportFileChooserForTest([&](const uikit::Widget&) -> std::optional<std::string> { return path; });
  onPage([&](Shell& shell, Page&, const nodesPageParts& parts) {
    // This clipboard text holds no node, so any node imported can only have come from the file.
    uikit::Clipboard::SetText(*shell.mw, "not a node list");
    const auto driven = talvex::test::gui::DriveNextModal(talvex::test::gui::PressCancel);
    driven->before = [&](HWND) {
      testing::ClickPaintWidget(importParts_.fileButton->handle());
      talvex::test::gui::ClickButton(importParts_.start->handle());
    };
    testing::ClickPaintWidget(parts.button("导入已复制节点")->handle());
    ASSERT_TRUE(driven->acted);
    ASSERT_FALSE(toasts_.empty());
    // No line was skipped, so the toast has no skip clause and is a success. The clipboard test,
    // with one bad line, gets toastInfo instead.
    EXPECT_EQ(toasts_.back(), (std::pair<std::string, ToastKind>{"已导入 3 个节点，后台正在检测", toastSuccess}));
    const std::vector<NodeRecord> nodes = stored();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].Username, "user1") << "the mark is not part of the first host";
    EXPECT_EQ(nodes[0].Host, "127.0.0.1");
  });
}

TEST_F(NodesPageGui, ARowsCheckImageSavesTheFlagAndShowsTheTickedBlue) {
  // Both nodes start disabled, so a tick can only come from the click.
  harness_.seed({loopbackNode("1", 1, false), loopbackNode("2", 2, false)}, {});
  onPage([&](Shell&, Page&, const nodesPageParts& parts) {
    HWND list = parts.table->listView();
    clickRowCheck(parts, 0);
    std::vector<NodeRecord> nodes = stored();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_TRUE(nodes[0].Enabled);
    EXPECT_FALSE(nodes[1].Enabled);
    PumpFor(200ms);
    const Image image = CaptureClient(list);
    // size.box is the check box's side at this DPI, and the tick area is the box less 6 pixels
    // each way. For example, a box of 16 gives 10×10 = 100, so row 1 needs more than 50
    // fill-coloured pixels.
    const checkImageSize size = *centeredCheckSize(talvex::test::gui::ScreenDpi(), 34);
    const int tickArea = (size.box - 6) * (size.box - 6);
    EXPECT_GT(pixelsNear(image, cellRect(list, 0, 0), kCheckTickedFill, 8), tickArea / 2) << "row 1 is ticked";
    // Row 2 must show the frame colour but none of the fill, which tells an unticked box apart
    // from a missing one.
    EXPECT_EQ(pixelsNear(image, cellRect(list, 1, 0), kCheckTickedFill, 8), 0) << "row 2 is not";
    EXPECT_GT(pixelsNear(image, cellRect(list, 1, 0), kCheckFrameColour, 8), 0) << "but shows its box";
    // And back: a second click clears it.
    clickRowCheck(parts, 0);
    EXPECT_FALSE(stored()[0].Enabled);
  });
}

TEST_F(NodesPageGui, TheHeaderCheckWithASearchTicksOnlyTheShownRows) {
  harness_.seed({loopbackNode("1", 1, false), loopbackNode("2", 2, false), loopbackNode("3", 21, false)}, {});
  onPage([&](Shell&, Page& page, const nodesPageParts& parts) {
    HWND box = parts.selectAll->button();
    talvex::test::gui::TypeText(parts.search->handle(), L"127.0.0.2");
    PumpFor(100ms);
    EXPECT_EQ(parts.table->model().rowCount(), 2);
    // No shown row is ticked, so the header box starts unchecked.
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    talvex::test::gui::ClickButton(box);
    PumpFor(100ms);
    std::vector<bool> flags;
    for (const NodeRecord& node : stored()) flags.push_back(node.Enabled);
    // The header click ticked only the shown rows; node 1 was hidden and stays false.
    EXPECT_EQ(flags, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
    // Row 0 of the filtered table is node 2. Clearing it leaves one of the two shown rows ticked,
    // and the header is read after a refresh.
    clickRowCheck(parts, 0);
    page.refresh();
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_INDETERMINATE) << "one shown row cleared";
    // Once no row matches, the header goes back to unchecked even though node 3 is still ticked.
    talvex::test::gui::TypeText(parts.search->handle(), L"nothing");
    PumpFor(100ms);
    EXPECT_EQ(parts.table->model().rowCount(), 0);
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED) << "nothing shown";
  });
}

TEST_F(NodesPageGui, DeletesAfterOkAndNothingAfterCancel) {
  // Two of the three nodes are ticked, so delete acts on two and leaves node 3.
  harness_.seed({loopbackNode("1", 1, true), loopbackNode("2", 2, true), loopbackNode("3", 3, false)}, {});
  onPage([&](Shell&, Page&, const nodesPageParts& parts) {
    UiButton* remove = parts.button("删除节点");
    ASSERT_NE(remove, nullptr);
    // First round: the confirmation is cancelled and all three nodes must remain.
    const auto cancelled = talvex::test::gui::DriveNextModal(talvex::test::gui::PressCancel);
    testing::ClickPaintWidget(remove->handle());
    ASSERT_TRUE(cancelled->acted);
    EXPECT_EQ(stored().size(), 3u);
    std::wstring asked;
    const auto confirmed = talvex::test::gui::DriveNextModal(talvex::test::gui::PressOk);
    // Collects every text of the confirmation box before OK is pressed, so the count in its
    // question can be checked.
    confirmed->before = [&](HWND box) { asked = allTexts(box); };
    testing::ClickPaintWidget(remove->handle());
    ASSERT_TRUE(confirmed->acted);
    EXPECT_NE(asked.find(wide("确定删除当前筛选结果中勾选的 2 个节点？此操作无法撤销。")), std::wstring::npos);
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_EQ(toasts_.back(), (std::pair<std::string, ToastKind>{"已删除 2 个节点", toastSuccess}));
    EXPECT_EQ(parts.table->model().rowCount(), 1);
  });
}

TEST_F(NodesPageGui, ChangesExpiryThroughItsDialogAndCopiesCrLfLines) {
  harness_.seed({loopbackNode("1", 1, true), loopbackNode("2", 2, true)}, {});
  onPage([&](Shell& shell, Page&, const nodesPageParts& parts) {
    // The preview box is modal on top of the expiry dialog, so its handler is armed while that
    // dialog is open, before its OK is clicked.
    const auto dialog = talvex::test::gui::DriveNextModal(talvex::test::gui::PressCancel);
    dialog->before = [&](HWND window) {
      // OK asks first with a preview of the new dates; its OK applies them.
      const auto preview = talvex::test::gui::DriveNextModal(talvex::test::gui::PressOk);
      (void)window;
      ASSERT_NE(expiryParts_.ok, nullptr);
      testing::ClickPaintWidget(expiryParts_.ok->handle());
      EXPECT_TRUE(preview->acted);
    };
    testing::ClickPaintWidget(parts.button("修改到期日期")->handle());
    ASSERT_TRUE(dialog->acted);
    ASSERT_FALSE(toasts_.empty());
    EXPECT_EQ(toasts_.back(), (std::pair<std::string, ToastKind>{"已修改 2 个节点的到期日期", toastSuccess}));
    // Every stored node must now carry an expiry date.
    for (const NodeRecord& node : stored()) EXPECT_TRUE(node.ExpiresOn.has_value());

    // Copy opens no dialog. The clipboard must hold each node serialised in stored order, joined
    // by CRLF with nothing after the last line.
    testing::ClickPaintWidget(parts.button("复制节点")->handle());
    const std::vector<NodeRecord> nodes = stored();
    EXPECT_EQ(uikit::Clipboard::Text(*shell.mw), core::Serialize(nodes[0]) + "\r\n" + core::Serialize(nodes[1]));
    EXPECT_EQ(toasts_.back(), (std::pair<std::string, ToastKind>{"已复制 2 个节点", toastSuccess}));
  });
}

TEST_F(NodesPageGui, ColoursTheDangerExpiryAndGreyRowsUnlessHighContrast) {
  NodeRecord soon = loopbackNode("1", 1, false);
  soon.Enabled = false;
  NodeRecord off = loopbackNode("2", 2, false);
  // Both nodes are seeded disabled; row 1 is turned on and given an expiry date below.
  harness_.seed({soon, off}, {});
  onPage([&](Shell& shell, Page& page, const nodesPageParts& parts) {
    // Tomorrow, through the state, so the seed's clock plays no part.
    std::vector<NodeRecord> nodes = *shell.state->Nodes();
    nodes[0].Enabled = true;
    // The expiry is today plus one day, and the page must colour it with colorDanger in that row's
    // expiry cell.
    nodes[0].ExpiresOn = contracts::AddDays(contracts::Today(), 1);
    ASSERT_TRUE(shell.state->SaveNodes(nodes).ok());
    page.refresh();
    HWND list = parts.table->listView();
    // The screenshot is taken before the columns are narrowed, so it shows the page at its own
    // widths.
    talvex::test::gui::SaveScreenshot(shell.mw->handle(), "nodes");
    // From 144 DPI the page is wider than this screen's window: narrower middle columns bring the
    // expiry column into the part that shows.
    for (int column = 3; column <= 9; ++column) ListView_SetColumnWidth(list, column, 30);
    PumpFor(200ms);
    const Image image = CaptureClient(list);
    // Column 10 is row 1's expiry cell and column 2 its address. Only the expiry cell may carry
    // the danger colour.
    EXPECT_GT(pixelsNear(image, cellRect(list, 0, 10), colorDanger, 24), 0) << "the expiry cell of row 1";
    EXPECT_EQ(pixelsNear(image, cellRect(list, 0, 2), colorDanger, 24), 0);
    // Row 2 is disabled, so its address must be drawn in colorDisabled with no pixel darker than
    // 120 in all channels.
    EXPECT_GT(pixelsNear(image, cellRect(list, 1, 2), colorDisabled, 16), 0) << "row 2's address in grey";
    EXPECT_EQ(darkPixels(image, cellRect(list, 1, 2), 120), 0) << "no dark ink in the grey row";

    // Makes the theme report high contrast. The repaint must then drop the danger colour and draw
    // the disabled row in the list's normal dark text.
    SetThemeOverridesForTest({.highContrast = true, .sysColor = {}});
    // Marks the whole list for repaint with erase, so the next capture is painted under the
    // override.
    InvalidateRect(list, nullptr, TRUE);
    const Image contrast = CaptureClient(list);
    EXPECT_EQ(pixelsNear(contrast, cellRect(list, 0, 10), colorDanger, 24), 0) << "no colours in high contrast";
    EXPECT_GT(darkPixels(contrast, cellRect(list, 1, 2), 120), 0) << "the grey row in the list's own ink";
  });
}

TEST_F(NodesPageGui, TheRowMenuActsOnTheRowItOpenedOnThroughATick) {
  harness_.seed({loopbackNode("1", 1, false), loopbackNode("2", 2, false), loopbackNode("3", 3, false)}, {});
  onPage([&](Shell& shell, Page& page, const nodesPageParts& parts) {
    // Copied before the menu deletes node 1, so the expected message still has this node's host
    // and port.
    const NodeRecord third = shell.state->Nodes()->at(2);
    // Row 0 is made current first, so the row recorded at menu time shows whether the right-click
    // moved the current row.
    parts.table->setCurrentRow(0);
    HWND list = parts.table->listView();
    // The middle of row 3's column-3 cell, so the right-click lands on the third node.
    const POINT at = centreOf(cellRect(list, 2, 3));
    std::wstring asked;
    std::optional<int> selectedAtMenu;
    // The menu's handler picks item index 3. The box that item opens is handled by the nested
    // handler armed inside the menu.
    const auto menu = talvex::test::gui::DriveNextModal(talvex::test::gui::ChooseMenuItem(3));
    menu->before = [&](HWND) {
      selectedAtMenu = parts.table->currentRow();
      // A tick inside the menu after the library changed under it: the rows shift by one.
      ASSERT_TRUE(shell.state->DeleteNodes({"1"}).ok());
      page.refresh();
      // It is armed while the menu is open so it is ready for the box the chosen item opens; it
      // only records the box's texts.
      const auto box = talvex::test::gui::DriveNextModal(talvex::test::gui::PressCancel);
      box->before = [&](HWND window) { asked = allTexts(window); };
    };
    // The messages are posted rather than sent, so the right-click is handled inside the loop
    // PumpUntil runs, and that is where the menu opens.
    PostMessageW(list, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(at.x, at.y));
    PostMessageW(list, WM_RBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    EXPECT_TRUE(PumpUntil([&] { return !asked.empty(); }, 10s)) << "the menu or its box never showed";
    EXPECT_EQ(selectedAtMenu, std::optional<int>(2)) << "the right-click selected row 3";
    // Node 1 is gone, so row index 2 no longer holds the right-clicked node. The box must still
    // name the third node, the one the menu opened on.
    const std::string named = "确定删除节点「" + third.Host + ":" + std::to_string(third.Port) + "」？此操作无法撤销。";
    EXPECT_NE(asked.find(wide(named)), std::wstring::npos) << "the box names row 3's node";
    // Two nodes remain only because node 1 was deleted inside the menu; the cancelled box removed
    // nothing more.
    EXPECT_EQ(stored().size(), 2u) << "cancelled";
  });
}

}  // namespace
}  // namespace talvex::ui

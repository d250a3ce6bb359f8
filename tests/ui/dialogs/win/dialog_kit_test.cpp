// The dialog kit in real windows (Wine + Xvfb, at 96 and 144 DPI): owned dialogs centred on their
// owner when they start, the two button rows at their sizes and places, and the radio-group fix
// letting the arrow keys move between two radio buttons.
#include "ui/dialogs/win/owned_dialog.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/win/gui.hpp"
#include "ui/dialogs/win/dialog_buttons.hpp"
#include "ui/dialogs/win/radio_group.hpp"
#include "uikit/dpi.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/label.hpp"
#include "uikit/win/radio_button.hpp"
#include "uikit/win/window.hpp"

namespace talvex::ui {
namespace {

using namespace std::chrono_literals;

// Gives each test a visible owner at a fixed place, settled before the test runs. Helpers make a
// dialog owned by it and scale design units to its DPI.
class DialogKitTest : public ::testing::Test {
 protected:
  DialogKitTest() {
    owner_.setBounds({100, 80, 640, 420});
    owner_.setVisible(true);
    test::gui::PumpFor(50ms);
  }

  // Marks the test failed and returns null when the dialog cannot be made; callers assert non-null
  // before using it.
  std::unique_ptr<OwnedDialog> dialog() {
    auto made = newOwnedDialog(&owner_);
    EXPECT_TRUE(made.ok());
    if (!made.ok()) return nullptr;
    return std::move(made).value();
  }
  // Converts design units to pixels at the owner's DPI, so the expectations hold at both 96 and
  // 144 DPI.
  int px(int units) const { return uikit::ScaleForDpi(units, owner_.dpi()); }

  uikit::Application application_{{"TALVEX Tests", "UiDialogs"}};
  uikit::Window owner_;
};

TEST_F(DialogKitTest, StartCentresTheDialogOnItsOwnerKeepingItsSize) {
  const std::unique_ptr<OwnedDialog> made = dialog();
  ASSERT_NE(made, nullptr);
  // Odd sizes, so the centring's rounding shows.
  made->setBounds({0, 0, 301, 201});
  uikit::Rect atStart;
  // The start handler runs once the dialog starts, so atStart is where the start placed it.
  made->addStartHandler([&] { atStart = made->bounds(); });
  const auto driven = test::gui::DriveNextModal(test::gui::PressCancel);
  EXPECT_EQ(made->run(), uikit::DialogResult::Cancelled);
  EXPECT_TRUE(driven->acted);

  const uikit::Rect owner = owner_.bounds();
  // Whole pixels, the half pixel of the odd differences dropped.
  EXPECT_EQ(atStart.x, owner.x + (owner.width - 301) / 2);
  EXPECT_EQ(atStart.y, owner.y + (owner.height - 201) / 2);
  EXPECT_EQ(atStart.width, 301);
  EXPECT_EQ(atStart.height, 201);
}

TEST_F(DialogKitTest, CentringNeedsBothWindows) {
  const std::unique_ptr<OwnedDialog> made = dialog();
  ASSERT_NE(made, nullptr);
  made->setBounds({7, 9, 300, 200});
  uikit::Window gone;
  // Destroying the window makes handle() return null, leaving the centring no owner rectangle.
  DestroyWindow(gone.handle());
  ASSERT_EQ(gone.handle(), nullptr);
  // With the owner gone, the dialog stays where it was.
  centerDialogOnOwner(*made, gone);
  EXPECT_EQ(made->bounds(), (uikit::Rect{7, 9, 300, 200}));

  // With a live owner only the position changes; the size stays 300 by 200.
  centerDialogOnOwner(*made, owner_);
  const uikit::Rect owner = owner_.bounds();
  EXPECT_EQ(made->bounds(), (uikit::Rect{owner.x + (owner.width - 300) / 2, owner.y + (owner.height - 200) / 2,
                                          300, 200}));
}

TEST_F(DialogKitTest, ButtonRowsHaveTheirSizesAndPlaces) {
  struct Case {
    const char* name;
    bool compact;
    uikit::Margins margins;
    uikit::Size button;
  };
  // Margins and button size in design units for each row kind; the compact row is smaller in each.
  const Case cases[] = {
      {"dialogButtons", false, {24, 14, 24, 18}, {88, 32}},
      {"dialogButtonsCompact", true, {18, 6, 18, 10}, {84, 28}},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<OwnedDialog> made = dialog();
    ASSERT_NE(made, nullptr);
    made->setLayout(uikit::BoxLayout(uikit::Orientation::Vertical));
    // A fixed-size label above the row, which the compact row must sit right under.
    made->add<uikit::Label>("服务器地址").setFixedSize({200, 40});
    int oks = 0;
    const DialogButtons buttons = c.compact ? dialogButtonsCompact(*made, "保存节点", [&] { ++oks; })
                                            : dialogButtons(*made, "保存节点", [&] { ++oks; });
    ASSERT_NE(buttons.ok, nullptr) << c.name;
    ASSERT_NE(buttons.cancel, nullptr) << c.name;
    // Resized after the row is added, then pumped so the layout has run before any bounds are
    // read.
    made->setBounds({0, 0, px(480), px(320)});
    test::gui::PumpFor(30ms);

    EXPECT_EQ(buttons.cancel->text(), "取消") << c.name;
    EXPECT_EQ(buttons.ok->text(), "保存节点") << c.name;
    const uikit::Size size = uikit::ScaleForDpi(c.button, owner_.dpi());
    const uikit::Margins margins = uikit::ScaleForDpi(c.margins, owner_.dpi());
    for (const uikit::PushButton* button : {buttons.ok, buttons.cancel}) {
      EXPECT_EQ(button->bounds().width, size.width) << c.name;
      EXPECT_EQ(button->bounds().height, size.height) << c.name;
      // Button tops are measured inside the row, so each sits the top margin down.
      EXPECT_EQ(button->bounds().y, margins.top) << c.name;
    }
    const uikit::Rect row = buttons.ok->parent()->bounds();
    const uikit::Size client = made->clientSize();
    EXPECT_EQ(row.width, client.width) << c.name;
    EXPECT_EQ(row.height, margins.top + size.height + margins.bottom) << c.name;
    // OK at the right end, "取消" just before it.
    const uikit::Rect ok = buttons.ok->bounds();
    const uikit::Rect cancel = buttons.cancel->bounds();
    EXPECT_EQ(ok.x + ok.width, row.width - margins.right) << c.name;
    // Ten units between cancel's right edge and OK's left edge.
    EXPECT_EQ(cancel.x + cancel.width + px(10), ok.x) << c.name;
    if (c.compact) {
      // Forty units is the label's fixed height.
      EXPECT_EQ(row.y, px(40)) << c.name << ": right below the label";
    } else {
      EXPECT_EQ(row.y + row.height, client.height) << c.name << ": pushed to the bottom";
    }

    // Enter presses OK, whose handler runs; "取消" cancels.
    const auto enter = test::gui::DriveNextModal(test::gui::PressOk);
    // Replaces the row's counting handler with one that also accepts. If both ran, oks would end
    // at 2.
    buttons.ok->setClickHandler([&] {
      ++oks;
      made->accept();
    });
    EXPECT_EQ(made->run(), uikit::DialogResult::Accepted) << c.name;
    EXPECT_EQ(oks, 1) << c.name;
    // The second run is ended by a click on cancel, queued 50 ms after this line.
    made->queue().after(50ms, [&] { test::gui::ClickButton(buttons.cancel->handle()); });
    EXPECT_EQ(made->run(), uikit::DialogResult::Cancelled) << c.name;
    // A screenshot is kept only when something has failed.
    if (HasFailure()) test::gui::SaveScreenshot(made->handle(), std::string("ui-dialogs-") + c.name);
  }
}

TEST_F(DialogKitTest, ClearedGroupStartLetsTheArrowKeysReachTheNextRadio) {
  struct Case {
    const char* name;
    bool clear;
    bool reachesSecond;
  };
  // Both radios start a group, and only clearing the second's start lets Down move the focus from
  // the first to it.
  const Case cases[] = {{"group start kept", false, false}, {"group start cleared", true, true}};
  // Arrow keys move the focus only in the active window, and windows of the tests running beside this
  // one may take the activation at any moment: a try during which the dialog lost it proves nothing
  // and is made again.
  constexpr int kTries = 5;
  for (const Case& c : cases) {
    bool undisturbed = false;
    // Stops at the first try in which the dialog kept the activation and the focus.
    for (int attempt = 0; attempt < kTries && !undisturbed; ++attempt) {
      const std::unique_ptr<OwnedDialog> made = dialog();
      ASSERT_NE(made, nullptr);
      made->setLayout(uikit::BoxLayout(uikit::Orientation::Vertical).setMargins({12, 12, 12, 12}).setSpacing(6));
      auto& first = made->add<uikit::RadioButton>("模拟器顺序分配");
      auto& second = made->add<uikit::RadioButton>("模拟器编号绑定");
      first.setGroupStart(true);
      second.setGroupStart(true);
      // Only the second radio's group start is cleared; the first must keep its own.
      if (c.clear) clearRadioGroupStyle(second);
      EXPECT_EQ(second.groupStart(), !c.clear) << c.name;
      EXPECT_TRUE(first.groupStart()) << c.name << ": the first keeps starting the group";
      made->setBounds({0, 0, px(300), px(160)});

      HWND focused = nullptr;
      bool keptActive = true;
      // At 80 ms the dialog is brought forward, the first radio focused and Down posted to it;
      // keptActive records whether the focus really landed.
      made->queue().after(80ms, [&] {
        SetForegroundWindow(made->handle());
        SetFocus(first.handle());
        keptActive = GetForegroundWindow() == made->handle() && GetFocus() == first.handle();
        PostMessageW(first.handle(), WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(first.handle(), WM_KEYUP, VK_DOWN, 0);
      });
      // At 300 ms the focus is read, the activation checked once more, and the dialog closed.
      made->queue().after(300ms, [&] {
        focused = GetFocus();
        keptActive = keptActive && GetForegroundWindow() == made->handle();
        made->cancel();
      });
      made->run();
      // A disturbed try checks nothing and is made again.
      if (!keptActive) continue;
      undisturbed = true;
      EXPECT_EQ(focused == second.handle(), c.reachesSecond) << c.name;
      if (c.reachesSecond) {
        EXPECT_TRUE(second.checked()) << c.name << ": the arrow key checks the radio it reaches";
      }
    }
    EXPECT_TRUE(undisturbed) << c.name << ": the dialog lost the activation in each of " << kTries << " tries";
  }
}

TEST_F(DialogKitTest, ClearingANonGroupRadioChangesNothing) {
  const std::unique_ptr<OwnedDialog> made = dialog();
  ASSERT_NE(made, nullptr);
  auto& radio = made->add<uikit::RadioButton>("自定义游戏进程");
  // The style is compared whole: clearing a radio without a group start leaves every bit as it
  // was.
  const LONG before = GetWindowLongW(radio.handle(), GWL_STYLE);
  clearRadioGroupStyle(radio);
  EXPECT_EQ(GetWindowLongW(radio.handle(), GWL_STYLE), before);
}

}  // namespace
}  // namespace talvex::ui

// The expiry dialog over a test owner window (Wine + Xvfb, at 96 and 144 DPI), its modal loop and
// the confirmation box inside it driven from timers: the radio buttons exclude each other and the
// enabling rule holds, the confirmation's OK returns the plan and its cancel keeps the dialog open,
// and the date edit shows "2024/05/01/".
#include "ui/dialogs/win/expiry_dialog.hpp"

#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "contracts/models.hpp"
#include "support/win/gui.hpp"
#include "ui/dialogs/win/dialog_test_support.hpp"
#include "ui/toast/win/toast.hpp"
#include "uikit/win/check_box.hpp"
#include "uikit/win/combo_box.hpp"
#include "uikit/win/date_edit.hpp"
#include "uikit/win/dialog.hpp"
#include "uikit/win/number_edit.hpp"
#include "uikit/win/radio_button.hpp"

namespace talvex::ui {
namespace {

using namespace std::chrono_literals;

// Three SOCKS5 nodes with IDs 1 to 3, expiring on the first, second and third of January 2024, so
// each has a date and no two share one.
std::vector<contracts::NodeRecord> chosenNodes() {
  std::vector<contracts::NodeRecord> nodes;
  for (int i = 1; i <= 3; ++i) {
    contracts::NodeRecord node = contracts::NewNodeRecord();
    node.ID = std::to_string(i);
    node.Host = "192.0.2." + std::to_string(i);
    node.Port = 1080;
    node.ExpiresOn = contracts::DateOnly{2024, 1, i};
    nodes.push_back(node);
  }
  return nodes;
}

// Sets the date as a user would: the control's value first, then the change notification that the
// parent's handler reads.
void setDay(HWND dateEdit, WORD year, WORD month, WORD day) {
  SYSTEMTIME time{};
  time.wYear = year;
  time.wMonth = month;
  time.wDay = day;
  // DTM_SETSYSTEMTIME message, then the DTN_DATETIMECHANGE the user's change would bring.
  SendMessageW(dateEdit, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time));
  NMDATETIMECHANGE change{};
  change.nmhdr.hwndFrom = dateEdit;
  change.nmhdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(dateEdit));
  change.nmhdr.code = DTN_DATETIMECHANGE;
  change.dwFlags = GDT_VALID;
  change.st = time;
  // Sent, not posted, so the dialog has handled the change when this returns.
  SendMessageW(GetParent(dateEdit), WM_NOTIFY, change.nmhdr.idFrom, reinterpret_cast<LPARAM>(&change));
}

// Reads up to 63 characters of the window's text.
std::wstring windowText(HWND window) {
  wchar_t text[64] = {};
  SendMessageW(window, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(text));
  return text;
}

// Each test shows the dialog over a visible owner. The observers hand the test the dialog's
// widgets and record each toast's text. Both observers and the toast window are removed before the
// application goes.
class ExpiryDialogTest : public ::testing::Test {
 protected:
  ExpiryDialogTest() {
    owner_.setTitle("TALVEX");
    owner_.setBounds({40, 40, uikit::ScaleForDpi(800, owner_.dpi()), uikit::ScaleForDpi(600, owner_.dpi())});
    owner_.setVisible(true);
    // Called with the parts when the dialog is built, before the before hooks run.
    SetExpiryDialogObserverForTest([this](const expiryDialogParts& parts) { parts_ = parts; });
    SetToastObserverForTest([this](std::string_view text, ToastKind) { toasts_.push_back(std::string(text)); });
  }
  ~ExpiryDialogTest() override {
    SetExpiryDialogObserverForTest({});
    SetToastObserverForTest({});
    // The toast window is destroyed here, before the application member, as the shared helper
    // requires.
    testing::DropToastWindow();
  }

  bool enabled(const uikit::Widget* widget) const { return IsWindowEnabled(widget->handle()) != FALSE; }

  // paintWidgetStartup is passed so the painted widgets, such as parts_.ok, can be made.
  uikit::Application application_{{"TALVEX Tests", "UiExpiryDialog"}, {paintWidgetStartup()}};
  uikit::Window owner_;
  expiryDialogParts parts_;
  std::vector<std::string> toasts_;
};

// Each look records whether set and extend are checked and whether date and clear are enabled.
TEST_F(ExpiryDialogTest, TheRadioButtonsExcludeEachOtherAndTheEnablingRuleHolds) {
  struct Seen {
    bool set, extend, date, clear;
  };
  std::vector<Seen> seen;
  const auto driven = test::gui::DriveNextModal(test::gui::PressCancel);
  driven->before = [&](HWND) {
    // Every part the steps touch must have been handed over before the dialog shows.
    ASSERT_TRUE(parts_.set && parts_.extend && parts_.date && parts_.clear && parts_.count && parts_.unit);
    const auto look = [&] {
      seen.push_back({parts_.set->checked(), parts_.extend->checked(), enabled(parts_.date), enabled(parts_.clear)});
    };
    look();                                           // at the start
    test::gui::ClickButton(parts_.extend->handle());  // extend
    look();
    // Clicking a checked radio leaves both states unchanged.
    test::gui::ClickButton(parts_.extend->handle());  // extend again: no change
    look();
    test::gui::ClickButton(parts_.set->handle());     // back to set
    look();
    // Checking clear disables the date edit while set stays chosen.
    test::gui::ClickButton(parts_.clear->handle());   // clear the dates
    look();
    EXPECT_TRUE(enabled(parts_.count));
    EXPECT_TRUE(enabled(parts_.unit));
  };
  EXPECT_FALSE(showExpiryDialog(owner_, chosenNodes()).has_value());
  ASSERT_TRUE(driven->acted) << "the dialog never showed";
  ASSERT_EQ(seen.size(), 5u);
  // Set enables the date and clear, and extend disables both; after clear, the date edit is off
  // but clear itself stays on.
  const std::vector<std::vector<bool>> want{{true, false, true, true},
                                            {false, true, false, false},
                                            {false, true, false, false},
                                            {true, false, true, true},
                                            {true, false, false, true}};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ((std::vector<bool>{seen[i].set, seen[i].extend, seen[i].date, seen[i].clear}), want[i]) << "step " << i;
  }
}

TEST_F(ExpiryDialogTest, TheConfirmationsOkReturnsThePlan) {
  std::wstring shown;
  bool confirmed = false;
  const auto driven = test::gui::DriveNextModal(test::gui::PressCancel);
  driven->before = [&](HWND dialog) {
    ASSERT_NE(parts_.date, nullptr);
    // The date arrives through the notification, not by typing, so the dialog's own handler takes
    // the value.
    setDay(parts_.date->handle(), 2024, 5, 1);
    shown = windowText(parts_.date->handle());
    test::gui::PumpFor(50ms);
    test::gui::ExpectInk(parts_.date->handle(), {255, 255, 255}, 0.01, "expiry-dialog-date");
    test::gui::SaveScreenshot(dialog, "expiry-dialog");
    // Armed before OK is clicked, so the confirmation box that click opens gets OK pressed.
    const auto confirmation = test::gui::DriveNextModal(test::gui::PressOk);
    testing::ClickPaintWidget(parts_.ok->handle());
    // Read after the click returns; acted shows the confirmation ran.
    confirmed = confirmation->acted;
  };
  const std::optional<expiryPlan> plan = showExpiryDialog(owner_, chosenNodes());
  ASSERT_TRUE(driven->acted);
  // The edit's text as the control shows it, trailing separator included.
  EXPECT_EQ(shown, L"2024/05/01/");
  EXPECT_TRUE(confirmed) << "the confirmation never showed";
  ASSERT_TRUE(plan.has_value());
  // A set plan with the chosen date as year-month-day and both numbers zero.
  EXPECT_EQ(*plan, (expiryPlan{"set", "2024-05-01", 0, 0}));
}

TEST_F(ExpiryDialogTest, TheConfirmationsCancelKeepsTheDialogOpen) {
  bool runningAfterCancel = false;
  const auto driven = test::gui::DriveNextModal(test::gui::PressCancel);
  driven->before = [&](HWND) {
    test::gui::ClickButton(parts_.extend->handle());
    // Entry 1 with a count of 2 is a valid extension, so only the confirmation can stop the save.
    testing::PickComboEntry(*parts_.unit, 1);
    testing::Retype(parts_.count->handle(), L"2");
    const auto confirmation = test::gui::DriveNextModal(test::gui::PressCancel);
    testing::ClickPaintWidget(parts_.ok->handle());
    EXPECT_TRUE(confirmation->acted);
    // Cancelling the confirmation returns to the dialog, still running; the outer driver then
    // cancels the dialog.
    runningAfterCancel = parts_.dialog->running();
  };
  EXPECT_FALSE(showExpiryDialog(owner_, chosenNodes()).has_value());
  ASSERT_TRUE(driven->acted);
  EXPECT_TRUE(runningAfterCancel);
}

TEST_F(ExpiryDialogTest, ARefusedChangeToastsAndStays) {
  bool runningAfterOk = false;
  const auto driven = test::gui::DriveNextModal(test::gui::PressCancel);
  driven->before = [&](HWND) {
    test::gui::ClickButton(parts_.extend->handle());
    testing::PickComboEntry(*parts_.unit, 1);
    // 200 of the unit at entry 1 is over the limit the toast names, so no confirmation opens and
    // the dialog stays.
    testing::Retype(parts_.count->handle(), L"200");
    testing::ClickPaintWidget(parts_.ok->handle());
    runningAfterOk = parts_.dialog->running();
  };
  EXPECT_FALSE(showExpiryDialog(owner_, chosenNodes()).has_value());
  ASSERT_TRUE(driven->acted);
  EXPECT_TRUE(runningAfterOk);
  ASSERT_FALSE(toasts_.empty());
  // The toast repeats the values read, 0 days and 200 months, and gives the allowed ranges.
  EXPECT_EQ(toasts_.back(), "修改到期日期失败：延长时间无效：0 天 200 个月（必须为正，且不超过 3650 天或 120 个月）。");
}

TEST_F(ExpiryDialogTest, NoChangeClosesWithoutAsking) {
  std::vector<contracts::NodeRecord> nodes = chosenNodes();
  // With no node carrying a date, clearing the dates changes nothing.
  for (contracts::NodeRecord& node : nodes) node.ExpiresOn.reset();
  const auto driven = test::gui::DriveNextModal(test::gui::PressCancel);
  driven->before = [&](HWND) {
    test::gui::ClickButton(parts_.clear->handle());
    // No confirmation is armed: with nothing to change, the dialog closes after the toast without
    // asking.
    testing::ClickPaintWidget(parts_.ok->handle());
  };
  const std::optional<expiryPlan> plan = showExpiryDialog(owner_, nodes);
  ASSERT_TRUE(driven->acted);
  ASSERT_TRUE(plan.has_value());
  // A plan is still returned, set with an empty date, alongside the no-change toast.
  EXPECT_EQ(*plan, (expiryPlan{"set", "", 0, 0}));
  ASSERT_FALSE(toasts_.empty());
  EXPECT_EQ(toasts_.back(), "所选节点的到期日期没有变化。");
}

}  // namespace
}  // namespace talvex::ui

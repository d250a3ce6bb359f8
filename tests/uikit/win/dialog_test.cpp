// Dialog's modal run: Enter presses the default button, Escape, IDCANCEL and the close box cancel;
// the owner takes no input while it runs and gets it back afterwards.
#include "uikit/win/dialog.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include "support/win/gui.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/composite.hpp"
#include "uikit/win/edit.hpp"
#include "uikit/win/label.hpp"
#include "uikit/win/push_button.hpp"

namespace talvex::uikit {
namespace {

using namespace std::chrono_literals;

// One way to end the modal run: the action the driver takes on the next modal window, the result
// run() must return, and how often each button's click handler must have fired; name becomes the
// test name suffix.
struct EndCase {
  const char* name;
  test::gui::ModalAction action;
  DialogResult want;
  int okClicks;
  int cancelClicks;
};

class DialogEnd : public ::testing::TestWithParam<EndCase> {};

// Builds an owned dialog with a default and a cancel button whose handlers count clicks and end
// the run, then lets the driver act while run() blocks, and checks the result, the counts and the
// owner's and dialog's state before and after.
TEST_P(DialogEnd, EndsAsTheKeyOrBoxSays) {
  Application application({"TALVEX Tests", "UikitDialog"});
  Window owner;
  owner.setBounds({40, 40, 400, 300});
  owner.setVisible(true);
  Dialog dialog(&owner);
  dialog.setTitle("添加节点");
  dialog.setLayout(BoxLayout(Orientation::Vertical).setMargins({18, 14, 18, 10}).setSpacing(8));
  dialog.add<Label>("服务器地址");
  dialog.add<Edit>().setText("127.0.0.1");
  auto& row = dialog.add<Composite>();
  row.setLayout(BoxLayout(Orientation::Horizontal).setSpacing(10));
  row.addSpacer(Spacer::Greedy(Orientation::Horizontal));
  auto& cancel = row.add<PushButton>("取消");
  auto& ok = row.add<PushButton>("保存节点");
  int okClicks = 0;
  int cancelClicks = 0;
  // Each handler counts before it ends the run, so a count of 1 shows the key or box went through
  // that button; the Escape case, for example, wants okClicks 0 and cancelClicks 1.
  ok.setClickHandler([&] {
    ++okClicks;
    dialog.accept();
  });
  cancel.setClickHandler([&] {
    ++cancelClicks;
    dialog.cancel();
  });
  // The cases expect Enter to reach ok's handler and Escape, IDCANCEL and even the close box to
  // reach cancel's handler, so these two registrations carry every expected click count.
  dialog.setDefaultButton(ok);
  dialog.setCancelButton(cancel);
  dialog.setBounds({60, 60, 360, 200});

  // Starts true so that, if the before hook never runs, the EXPECT_FALSE on it fails instead of
  // passing by default.
  bool ownerEnabledWhileRunning = true;
  bool startedVisible = false;
  dialog.setStartHandler([&] { startedVisible = IsWindowVisible(dialog.handle()) != FALSE; });
  // Armed before run() because run() only comes back after the modal window has been acted on; the
  // before hook is set here too, so it is in place when the dialog shows.
  const auto driven = test::gui::DriveNextModal(GetParam().action);
  driven->before = [&](HWND) { ownerEnabledWhileRunning = IsWindowEnabled(owner.handle()) != FALSE; };
  const DialogResult result = dialog.run();

  EXPECT_TRUE(driven->acted);
  // The driver's window must be this dialog's handle, not some other modal window it happened to
  // find.
  EXPECT_EQ(driven->window, dialog.handle());
  EXPECT_EQ(result, GetParam().want);
  EXPECT_EQ(okClicks, GetParam().okClicks);
  EXPECT_EQ(cancelClicks, GetParam().cancelClicks);
  EXPECT_TRUE(startedVisible);
  EXPECT_FALSE(ownerEnabledWhileRunning) << "the owner took input while the dialog ran";
  EXPECT_TRUE(IsWindowEnabled(owner.handle()));
  EXPECT_FALSE(IsWindowVisible(dialog.handle()));
  EXPECT_FALSE(dialog.running());
}

// Each case's name becomes the suffix, e.g. Ways/DialogEnd.EndsAsTheKeyOrBoxSays/Escape.
INSTANTIATE_TEST_SUITE_P(Ways, DialogEnd,
                         ::testing::Values(EndCase{"Enter", test::gui::PressOk, DialogResult::Accepted, 1, 0},
                                           EndCase{"Escape", test::gui::PressEscape, DialogResult::Cancelled, 0, 1},
                                           EndCase{"IdCancel", test::gui::PressCancel, DialogResult::Cancelled, 0, 1},
                                           EndCase{"CloseBox", test::gui::CloseBox, DialogResult::Cancelled, 0, 1}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// No owner and no default button: PressOk still ends the run as Accepted.
TEST(Dialog, EnterWithoutADefaultButtonAccepts) {
  Application application({"TALVEX Tests", "UikitDialogPlain"});
  Dialog dialog(nullptr);
  dialog.setLayout(BoxLayout(Orientation::Vertical));
  dialog.add<Label>("确认");
  dialog.setBounds({60, 60, 240, 120});
  const auto driven = test::gui::DriveNextModal(test::gui::PressOk);
  EXPECT_EQ(dialog.run(), DialogResult::Accepted);
  EXPECT_TRUE(driven->acted);
}

// The same Dialog object runs twice, so a cancelled run must leave it able to start another, which
// then ends Accepted; one DriveNextModal call is made before each run.
TEST(Dialog, RunsAgainAfterItEnded) {
  Application application({"TALVEX Tests", "UikitDialogAgain"});
  Dialog dialog(nullptr);
  dialog.setBounds({60, 60, 240, 120});
  test::gui::DriveNextModal(test::gui::PressEscape);
  EXPECT_EQ(dialog.run(), DialogResult::Cancelled);
  test::gui::DriveNextModal(test::gui::PressOk);
  EXPECT_EQ(dialog.run(), DialogResult::Accepted);
}

}  // namespace
}  // namespace talvex::uikit

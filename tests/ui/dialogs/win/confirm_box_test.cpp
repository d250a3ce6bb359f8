// The confirmation box run modally over its owner (Wine + Xvfb): "确定" and Enter confirm; "取消",
// the close box and Escape do not. Its start centres it and writes the trace line when traces are on.
#include "ui/dialogs/win/confirm_box.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "applog/applog.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"
#include "support/win/gui.hpp"
#include "ui/ui/ui_trace.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/window.hpp"

namespace talvex::ui {
namespace {

using namespace std::chrono_literals;

// Reads the whole application log as bytes; a log that cannot be opened gives an empty string.
std::string logContent() {
  std::ifstream file(test::PathOf(applog::Path()), std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// Titles longer than 255 characters come back cut to fit the buffer.
std::wstring windowText(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

// The button the timer presses once the box shows.
const wchar_t* gPressed = nullptr;

// Runs on every timer tick. Until the box, found by its class name, is visible, it does nothing;
// then it clicks the child button whose text is gPressed.
void CALLBACK pressWhenShown(HWND, UINT, UINT_PTR, DWORD) {
  HWND box = FindWindowW(L"UiConfirmClick_Dialog", nullptr);
  if (box == nullptr || !IsWindowVisible(box)) return;
  if (HWND button = test::gui::FindChild(box, L"Button", gPressed)) test::gui::ClickButton(button);
}

struct AnswerCase {
  const char* name;
  test::gui::ModalAction action;
  bool confirmed;
};

class ConfirmBoxAnswer : public ::testing::TestWithParam<AnswerCase> {
 protected:
  // The owner is shown and messages pumped first, so the bounds the box centres on are settled.
  ConfirmBoxAnswer() {
    owner_.setBounds({120, 90, 700, 480});
    owner_.setVisible(true);
    test::gui::PumpFor(50ms);
  }

  // Declared before owner_, so the application is made before the window and outlives it.
  uikit::Application application_{{"TALVEX Tests", "UiConfirm"}};
  uikit::Window owner_;
};

TEST_P(ConfirmBoxAnswer, AnswersAsTheUserChose) {
  test::TempFolder folder("ui-confirm");
  test::ScopedEnvironment data("ProgramData", folder.Text());
  test::ScopedEnvironment trace(std::string(kUiTraceVariable), "1");
  // One line of 30 characters and an empty one: 3 lines, a 57-unit label, a 151-unit dialog.
  const std::string text = "确定要退出吗？退出后所有代理连接都将断开，正在运行的模拟器会失去代理。\n";

  bool ownerEnabled = true;
  std::wstring title;
  RECT box{};
  // The next modal window gets the case's action; the before hook runs first, while the box is up.
  const auto driven = test::gui::DriveNextModal(GetParam().action);
  driven->before = [&](HWND window) {
    // Read while the box runs, when the owner must be disabled.
    ownerEnabled = IsWindowEnabled(owner_.handle()) != FALSE;
    title = windowText(window);
    GetWindowRect(window, &box);
    if (std::string(GetParam().name) == "ok") test::gui::SaveScreenshot(window, "ui-confirm-box");
  };
  EXPECT_EQ(confirmBox(&owner_, "退出程序", text), GetParam().confirmed);

  EXPECT_TRUE(driven->acted);
  EXPECT_FALSE(ownerEnabled) << "the owner took input while the box ran";
  EXPECT_TRUE(IsWindowEnabled(owner_.handle()));
  EXPECT_EQ(title, L"退出程序");
  const uikit::Rect owner = owner_.bounds();
  const int width = box.right - box.left;
  const int height = box.bottom - box.top;
  // Integer division, so with an odd difference the half pixel is dropped.
  EXPECT_EQ(box.left, owner.x + (owner.width - width) / 2) << "centred on the owner";
  EXPECT_EQ(box.top, owner.y + (owner.height - height) / 2) << "centred on the owner";

  const std::string content = logContent();
  // The trace gives the design size in units, then the size in pixels, the top-left corner and the
  // line count.
  const std::string line = "confirmBox design=420x151 actual=" + std::to_string(width) + "x" +
                           std::to_string(height) + " at " + std::to_string(box.left) + "," +
                           std::to_string(box.top) + " lines=3";
  EXPECT_NE(content.find(" [ui] " + line), std::string::npos) << content;
}

INSTANTIATE_TEST_SUITE_P(Ways, ConfirmBoxAnswer,
                         ::testing::Values(AnswerCase{"ok", test::gui::PressOk, true},
                                           AnswerCase{"cancel", test::gui::PressCancel, false},
                                           AnswerCase{"close box", test::gui::CloseBox, false},
                                           AnswerCase{"escape", test::gui::PressEscape, false}),
                         [](const auto& info) {
                           // Test names take only letters, digits and underscores, so the case's
                           // spaces become underscores.
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (c == ' ') c = '_';
                           }
                           return name;
                         });

TEST(ConfirmBox, ClickingTheButtonsAnswersAndNoTraceWithoutTheVariable) {
  uikit::Application application({"TALVEX Tests", "UiConfirmClick"});
  uikit::Window owner;
  owner.setBounds({120, 90, 600, 400});
  owner.setVisible(true);
  test::TempFolder folder("ui-confirm-click");
  test::ScopedEnvironment data("ProgramData", folder.Text());
  // Set but empty, which must count as traces off.
  test::ScopedEnvironment trace(std::string(kUiTraceVariable), "");
  struct Case {
    const wchar_t* button;
    bool confirmed;
  };
  for (const Case c : {Case{L"确定", true}, Case{L"取消", false}}) {
    gPressed = c.button;
    // From a window-thread timer inside the box's own loop.
    const UINT_PTR timer = SetTimer(nullptr, 0, 150, pressWhenShown);
    EXPECT_EQ(confirmBox(&owner, "删除节点", "确定删除这个节点吗？"), c.confirmed);
    // Killed before the next case, so no tick meant for this case clicks the next box.
    KillTimer(nullptr, timer);
  }
  // The whole log is searched, covering both boxes.
  EXPECT_EQ(logContent().find("confirmBox"), std::string::npos) << "traced with the variable empty";
}

}  // namespace
}  // namespace talvex::ui

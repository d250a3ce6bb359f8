// NumberEdit: digits only, the up-down's steps within the range, the typed value unclamped, and the
// up-down following the edit's place, enabled state and visibility; plus the edit's cue banner and
// password mode.
#include "uikit/win/number_edit.hpp"

#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>

#include "support/win/gui.hpp"
#include "uikit/dpi.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/window.hpp"

namespace talvex::uikit {
namespace {

using namespace std::chrono_literals;

class NumberEditTest : public ::testing::Test {
 protected:
  NumberEditTest() {
    window_.setLayout(BoxLayout(Orientation::Vertical).setSpacing(4));
    window_.setBounds({60, 60, 360, 200});
  }

  // Maps the child's screen rectangle through its two corner points into the window's client
  // coordinates, so the edit and its up-down can be compared edge by edge.
  RECT placeOf(HWND child) const {
    RECT rect;
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, window_.handle(), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  }

  Application application_{{"TALVEX Tests", "UikitNumberEdit"}};
  Window window_;
};

TEST_F(NumberEditTest, TakesDigitsOnlyAndReadsThemUnclamped) {
  auto& edit = window_.add<NumberEdit>(1, 65535);
  // A fresh NumberEdit reads as its minimum, 1.
  EXPECT_EQ(edit.value(), 1);
  EXPECT_NE(GetWindowLongW(edit.handle(), GWL_STYLE) & ES_NUMBER, 0);
  EXPECT_NE(GetWindowLongW(edit.handle(), GWL_STYLE) & WS_CLIPSIBLINGS, 0);  // the arrows stay visible
  edit.setText("");
  // Of the seven typed characters only the five digits stay, 99999, which is above the maximum
  // 65535 yet read back as is.
  test::gui::TypeText(edit.handle(), L"9x9-999");
  EXPECT_EQ(edit.text(), "99999");  // the letters and the sign were refused
  EXPECT_EQ(edit.value(), 99999);   // beyond the range, as typed
  edit.setText("");
  // An empty field reads as no value, and so does "12abc", not a partial 12.
  EXPECT_EQ(edit.value(), std::nullopt);
  edit.setText("12abc");  // a paste can still bring other characters
  EXPECT_EQ(edit.value(), std::nullopt);
  edit.setValue(8388);
  EXPECT_EQ(edit.text(), "8388");
  EXPECT_EQ(edit.minimum(), 1);
  EXPECT_EQ(edit.maximum(), 65535);
}

TEST_F(NumberEditTest, TheArrowsStepWithinTheRange) {
  auto& edit = window_.add<NumberEdit>(1, 3650);
  ASSERT_NE(edit.upDown(), nullptr);
  int changes = 0;
  edit.setChangeHandler([&] { ++changes; });
  // 3649 is one below the maximum 3650, so of three Up presses only the first can step; changes is
  // zeroed so only changes made through the arrows are counted.
  edit.setValue(3649);
  changes = 0;
  // The arrow keys are sent only after the window is shown and pumped.
  window_.setVisible(true);
  test::gui::PumpFor(30ms);
  for (int i = 0; i < 3; ++i) SendMessageW(edit.upDown(), WM_KEYDOWN, VK_UP, 0);
  test::gui::PumpFor(30ms);
  EXPECT_EQ(edit.value(), 3650);
  EXPECT_GE(changes, 1);
  SendMessageW(edit.upDown(), WM_KEYDOWN, VK_DOWN, 0);
  // Down from the maximum gives 3649, and Down at the minimum 1 leaves 1.
  EXPECT_EQ(edit.value(), 3649);
  edit.setValue(1);
  SendMessageW(edit.upDown(), WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(edit.value(), 1);
}

TEST_F(NumberEditTest, TheUpDownFollowsTheEdit) {
  auto& edit = window_.add<NumberEdit>(1, 65535);
  // With a fixed 160 by 32 size, the up-down must share the edit's right, top and bottom edges and
  // be 17 logical pixels wide at the edit's DPI, give or take 1 for rounding.
  edit.setFixedSize({160, 32});
  window_.setVisible(true);
  test::gui::PumpFor(50ms);
  const RECT field = placeOf(edit.handle());
  const RECT arrows = placeOf(edit.upDown());
  EXPECT_EQ(arrows.right, field.right);
  EXPECT_EQ(arrows.top, field.top);
  EXPECT_EQ(arrows.bottom, field.bottom);
  EXPECT_NEAR(arrows.right - arrows.left, ScaleForDpi(17, edit.dpi()), 1);
  EXPECT_EQ(field.bottom - field.top, ScaleForDpi(32, edit.dpi()));

  // Disabling, enabling, hiding and showing the edit must each be passed on to its up-down.
  edit.setEnabled(false);
  EXPECT_FALSE(IsWindowEnabled(edit.upDown()));
  edit.setEnabled(true);
  EXPECT_TRUE(IsWindowEnabled(edit.upDown()));
  edit.setVisible(false);
  EXPECT_FALSE(IsWindowVisible(edit.upDown()));
  edit.setVisible(true);
  EXPECT_TRUE(IsWindowVisible(edit.upDown()));
}

TEST_F(NumberEditTest, EditsShowACueBannerAndMaskPasswords) {
  auto& host = window_.add<Edit>();
  host.setCueBanner("例如 192.0.2.10 或 proxy.example.com");
  wchar_t cue[64] = {};
  // EM_GETCUEBANNER copies the banner into the 64-character buffer and returns nonzero when it
  // succeeds.
  ASSERT_TRUE(SendMessageW(host.handle(), EM_GETCUEBANNER, reinterpret_cast<WPARAM>(cue), 64));
  EXPECT_EQ(std::wstring(cue), L"例如 192.0.2.10 或 proxy.example.com");

  auto& password = window_.add<Edit>();
  password.setPasswordMode(true);
  // The password character is read while masking is on, then must be 0 once it is off.
  EXPECT_EQ(SendMessageW(password.handle(), EM_GETPASSWORDCHAR, 0, 0), 0x25CF);
  password.setText(" p w ");
  // text() gives back the real characters, leading and trailing spaces included.
  EXPECT_EQ(password.text(), " p w ");  // masked on the screen only
  password.setPasswordMode(false);
  EXPECT_EQ(SendMessageW(password.handle(), EM_GETPASSWORDCHAR, 0, 0), 0);
}

}  // namespace
}  // namespace talvex::uikit

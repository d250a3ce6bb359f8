// Radio buttons in one group, a scroll view moving its content, tooltips counted per widget, a
// progress bar's position within its range, a label that gives way to its row.
#include "uikit/win/radio_button.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include "support/win/gui.hpp"
#include "uikit/dpi.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/label.hpp"
#include "uikit/win/progress_bar.hpp"
#include "uikit/win/push_button.hpp"
#include "uikit/win/scroll_view.hpp"
#include "uikit/win/tool_tip.hpp"
#include "uikit/win/window.hpp"

namespace talvex::uikit {
namespace {

using namespace std::chrono_literals;

// Each test gets a window with a vertical layout of spacing 4. application_ is declared before
// window_, so it is built first and destroyed last.
class ControlsTest : public ::testing::Test {
 protected:
  ControlsTest() {
    window_.setLayout(BoxLayout(Orientation::Vertical).setSpacing(4));
    window_.setBounds({40, 40, 320, 260});
  }

  Application application_{{"TALVEX Tests", "UikitControls"}};
  Window window_;
};

// Because first starts the group, a simulated click on second checks second, unchecks first and
// runs second's handler once.
TEST_F(ControlsTest, AClickedRadioButtonUnchecksItsSiblings) {
  auto& first = window_.add<RadioButton>("代理模式一");
  auto& second = window_.add<RadioButton>("代理模式二");
  first.setGroupStart(true);
  first.setChecked(true);
  int clicks = 0;
  second.setClickHandler([&] { ++clicks; });
  test::gui::ClickButton(second.handle());
  EXPECT_TRUE(second.checked());
  EXPECT_FALSE(first.checked());
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(first.groupStart());
  first.setGroupStart(false);
  EXPECT_FALSE(first.groupStart());
}

// A fixed width of 0 leaves the width to the layout, which gives the bar a positive width, while
// the height of 8 is scaled by the bar's DPI. Positions are clamped to the default range 0..100,
// so 250 reads as 100 until the range widens to 0..1000.
TEST_F(ControlsTest, AProgressBarKeepsItsPositionInsideItsRangeAndItsHeight) {
  auto& bar = window_.add<ProgressBar>();
  bar.setFixedSize({0, 8});
  window_.setVisible(true);
  test::gui::PumpFor(20ms);
  EXPECT_EQ(bar.position(), 0);
  bar.setPosition(66);
  EXPECT_EQ(bar.position(), 66);
  bar.setPosition(250);
  EXPECT_EQ(bar.position(), 100) << "clamped to 0..100";
  bar.setRange(0, 1000);
  bar.setPosition(250);
  EXPECT_EQ(bar.position(), 250);
  EXPECT_EQ(bar.bounds().height, ScaleForDpi(8, bar.dpi()));
  EXPECT_GT(bar.bounds().width, 0);
}

// The view scrolls by moving its content to y = −position. For example, position 50 puts the
// content at y −50. Positions are clamped to 0..maximumPosition. One wheel notch up from the
// maximum moves the position back below it.
TEST_F(ControlsTest, AScrollViewScrollsItsTallContent) {
  auto& view = window_.add<ScrollView>();
  view.setStretch(1);
  view.content().setLayout(BoxLayout(Orientation::Vertical).setSpacing(6));
  for (int i = 0; i < 40; ++i) view.content().add<Label>("第 " + std::to_string(i) + " 行");
  window_.setVisible(true);
  test::gui::PumpFor(50ms);
  ASSERT_GT(view.maximumPosition(), 0) << "40 lines fit into the view";
  EXPECT_GT(view.content().bounds().height, view.clientSize().height);
  view.setPosition(50);
  EXPECT_EQ(view.position(), 50);
  EXPECT_EQ(view.content().bounds().y, -50);
  view.setPosition(1'000'000);
  EXPECT_EQ(view.position(), view.maximumPosition());
  SendMessageW(view.handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
  EXPECT_LT(view.position(), view.maximumPosition());
  view.setPosition(-5);
  EXPECT_EQ(view.position(), 0);
  EXPECT_EQ(view.content().bounds().y, 0);
}

// With an end ellipsis the 200-character label takes less than its ideal width, so the button
// beside it still fits inside the row.
TEST_F(ControlsTest, ALabelWithAnEndEllipsisGivesWayToTheButtonBesideIt) {
  auto& row = window_.add<Composite>();
  row.setLayout(BoxLayout(Orientation::Horizontal).setSpacing(8));
  // Far wider than the window: as a plain label it would push the button out of sight.
  auto& notice = row.add<Label>(std::string(200, 'x'));
  notice.setEndEllipsis();
  auto& button = row.add<PushButton>("保存设置");
  window_.setVisible(true);
  test::gui::PumpFor(50ms);
  const Rect placed = button.bounds();
  EXPECT_GT(placed.width, 0);
  EXPECT_LE(placed.x + placed.width, row.clientSize().width) << "the button stays inside its row";
  EXPECT_LT(notice.bounds().width, notice.layoutItem(notice.dpi()).ideal.width) << "the notice got less than its text";
  EXPECT_NE(GetWindowLongPtrW(notice.handle(), GWL_STYLE) & SS_ENDELLIPSIS, 0) << "and ends in an ellipsis";
}

// toolCount counts the widgets that have a tip. Setting new text for a widget keeps its single
// tool, and empty text removes that widget's tool, so the count goes from 2 to 1.
TEST_F(ControlsTest, ToolTipsComeAndGoPerWidget) {
  auto& label = window_.add<Label>("节点");
  auto& other = window_.add<Label>("地址");
  ToolTip tips(window_);
  tips.setText(label, "每个模拟器实例使用独立的出口地址\n第二行");
  tips.setText(other, "地址");
  EXPECT_EQ(tips.toolCount(), 2);
  tips.setText(other, "新的提示");
  EXPECT_EQ(tips.toolCount(), 2);
  tips.setText(label, "");
  EXPECT_EQ(tips.toolCount(), 1);
}

}  // namespace
}  // namespace talvex::uikit

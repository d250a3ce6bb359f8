// A small window of every control the toolkit has, with Chinese texts, shown and read back at the
// run's DPI (96, and 144 in a prefix of its own); screenshots build/win64/screenshots/uikit-demo-*.png.
// A DPI change message lays the window out again at the new DPI.
#include <windows.h>

#include <gtest/gtest.h>

#include "support/win/gui.hpp"
#include "uikit/dpi.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/check_box.hpp"
#include "uikit/win/edit.hpp"
#include "uikit/win/label.hpp"
#include "uikit/win/push_button.hpp"
#include "uikit/win/window.hpp"

namespace talvex::uikit {
namespace {

using namespace std::chrono_literals;

constexpr Colour kWhite{255, 255, 255};

class DemoWindow : public ::testing::Test {
 protected:
  DemoWindow() {
    window_.suspendLayout();
    window_.setTitle("工具包演示");
    window_.setFont({"Microsoft YaHei", 9, false});
    window_.setBackground(kWhite);
    window_.setLayout(BoxLayout(Orientation::Vertical).setMargins({12, 12, 12, 12}).setSpacing(8));
    title_ = &window_.add<Label>("节点管理：导入、测试与到期提醒");
    title_->setFont({"Microsoft YaHei", 14, true});
    title_->setTextColour({30, 42, 59});
    window_.add<Label>("每个模拟器实例使用独立的出口地址");
    edit_ = &window_.add<Edit>();
    edit_->setText("127.0.0.1:1080");
    window_.add<Edit>(EditLines::Multiple).setText("第一行\r\n第二行");
    window_.add<CheckBox>("开机自动启动").setChecked(true);
    auto& row = window_.add<Composite>();
    row.setBackground(kWhite);
    row.setLayout(BoxLayout(Orientation::Horizontal).setSpacing(10));
    row.addSpacer(Spacer::Greedy(Orientation::Horizontal));
    row.add<PushButton>("取消");
    button_ = &row.add<PushButton>("确定");
    window_.addSpacer(Spacer::Greedy(Orientation::Vertical));
    window_.resumeLayout();
    const int dpi = window_.dpi();
    window_.setBounds({40, 40, ScaleForDpi(420, dpi), ScaleForDpi(320, dpi)});
    window_.setVisible(true);
    test::gui::PumpFor(200ms);
  }

  Application application_{{"TALVEX Tests", "UikitDemo"}};
  Window window_;
  Label* title_ = nullptr;
  Edit* edit_ = nullptr;
  PushButton* button_ = nullptr;
};

TEST_F(DemoWindow, ShowsItsChineseTextsInTheWindowsDpi) {
  EXPECT_EQ(window_.dpi(), test::gui::ScreenDpi());
  const std::string shot = test::gui::SaveScreenshot(window_.handle(), "uikit-demo");
  EXPECT_FALSE(shot.empty()) << "the demo screenshot was not written";
  test::gui::ExpectInk(window_.handle(), {255, 255, 255}, 0.02, "uikit-demo-ink");
  // The title's own area has ink: its Chinese characters are drawn, not left blank.
  const Rect title = title_->bounds();
  const test::gui::Image image = test::gui::CaptureClient(window_.handle());
  test::gui::Image titleArea{title.width, title.height, {}};
  for (int y = title.y; y < title.y + title.height; ++y) {
    for (int x = title.x; x < title.x + title.width; ++x) titleArea.pixels.push_back(image.at(x, y));
  }
  EXPECT_GT(test::gui::InkShare(titleArea, {255, 255, 255}), 0.05);
  // The layout at this DPI: 12-unit margins.
  EXPECT_EQ(title.x, ScaleForDpi(12, window_.dpi()));
  EXPECT_EQ(title.y, ScaleForDpi(12, window_.dpi()));
}

TEST_F(DemoWindow, ClickingTheButtonRunsItsHandler) {
  int clicks = 0;
  button_->setClickHandler([&] { ++clicks; });
  test::gui::ClickButton(button_->handle());
  EXPECT_EQ(clicks, 1);
}

TEST_F(DemoWindow, ADpiChangeLaysTheWindowOutAgainAtTheNewDpi) {
  const int before = window_.dpi();
  const int after = before == 144 ? 96 : 144;
  const int titleHeight = title_->bounds().height;
  const Rect window = window_.bounds();
  test::gui::SendDpiChanged(window_.handle(), after);
  test::gui::PumpFor(100ms);
  EXPECT_EQ(window_.dpi(), after);
  EXPECT_EQ(title_->bounds().x, ScaleForDpi(12, after));
  const Rect scaled = window_.bounds();
  EXPECT_EQ(scaled.width, MulDiv(window.width, after, before));
  // The fonts were made again for the new DPI: the title's text grew or shrank with it.
  if (after > before) {
    EXPECT_GT(title_->bounds().height, titleHeight);
  } else {
    EXPECT_LT(title_->bounds().height, titleHeight);
  }
  test::gui::SaveScreenshot(window_.handle(), "uikit-demo-after-dpi-change");
}

}  // namespace
}  // namespace talvex::uikit

// A small window of every control the toolkit has, with Chinese texts, shown and read back at the
// run's DPI (96, and 144 in a prefix of its own); screenshots build/win64/screenshots/uikit-demo-*.png.
// A DPI change message lays the window out again at the new DPI.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/win/gui.hpp"
#include "uikit/dpi.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/check_box.hpp"
#include "uikit/win/combo_box.hpp"
#include "uikit/win/date_edit.hpp"
#include "uikit/win/edit.hpp"
#include "uikit/win/label.hpp"
#include "uikit/win/message_box.hpp"
#include "uikit/win/popup_menu.hpp"
#include "uikit/win/push_button.hpp"
#include "uikit/win/radio_button.hpp"
#include "uikit/win/scroll_view.hpp"
#include "uikit/win/tool_tip.hpp"
#include "uikit/win/window.hpp"

namespace talvex::uikit {
namespace {

using namespace std::chrono_literals;

constexpr Colour kWhite{255, 255, 255};

std::wstring wideOf(const char* text) {
  const int units = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), units);
  wide.resize(wide.size() - 1);
  return wide;
}

std::string asciiFace(const wchar_t* face) {
  std::string text;
  for (const wchar_t* c = face; *c != 0; ++c) text += *c < 128 ? static_cast<char>(*c) : '?';
  return text;
}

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
    auto& modes = window_.add<Composite>();
    modes.setBackground(kWhite);
    modes.setLayout(BoxLayout(Orientation::Horizontal).setSpacing(10));
    modes.add<RadioButton>("绑定模拟器").setChecked(true);
    modes.add<RadioButton>("自定义游戏进程");
    auto& choices = window_.add<Composite>();
    choices.setBackground(kWhite);
    choices.setLayout(BoxLayout(Orientation::Horizontal).setSpacing(10));
    auto& combo = choices.add<ComboBox>();
    combo.setItems({"不分配节点", "香港节点 · 127.0.0.1:1080"});
    combo.setCurrentIndex(1);
    choices.add<DateEdit>().setFormat("yyyy-MM-dd");
    auto& scroll = window_.add<ScrollView>();
    scroll.setFixedSize({0, 60});
    scroll.content().setBackground(kWhite);
    scroll.content().setLayout(BoxLayout(Orientation::Vertical).setSpacing(4));
    for (const char* line : {"虚拟机列表：第一台", "虚拟机列表：第二台", "虚拟机列表：第三台", "虚拟机列表：第四台"}) {
      scroll.content().add<Label>(line);
    }
    auto& row = window_.add<Composite>();
    row.setBackground(kWhite);
    row.setLayout(BoxLayout(Orientation::Horizontal).setSpacing(10));
    row.addSpacer(Spacer::Greedy(Orientation::Horizontal));
    row.add<PushButton>("取消");
    button_ = &row.add<PushButton>("确定");
    window_.addSpacer(Spacer::Greedy(Orientation::Vertical));
    window_.resumeLayout();
    tips_ = std::make_unique<ToolTip>(window_);
    tips_->setText(*button_, "保存设置后生效");
    const int dpi = window_.dpi();
    window_.setBounds({40, 40, ScaleForDpi(460, dpi), ScaleForDpi(520, dpi)});
    window_.setVisible(true);
    test::gui::PumpFor(200ms);
  }

  Application application_{{"TALVEX Tests", "UikitDemo"}};
  Window window_;
  Label* title_ = nullptr;
  Edit* edit_ = nullptr;
  PushButton* button_ = nullptr;
  std::unique_ptr<ToolTip> tips_;
};

// Every text the demo shows.
const std::vector<std::wstring>& demoTexts() {
  static const std::vector<std::wstring> texts{
      L"工具包演示", L"节点管理：导入、测试与到期提醒", L"每个模拟器实例使用独立的出口地址", L"第一行", L"第二行",
      L"开机自动启动", L"绑定模拟器", L"自定义游戏进程", L"不分配节点", L"香港节点 · 127.0.0.1:1080",
      L"虚拟机列表：第一台第二台第三台第四台", L"取消", L"确定", L"保存设置后生效"};
  return texts;
}

// Pixels of `area` (client coordinates) of `image`.
test::gui::Image crop(const test::gui::Image& image, RECT area) {
  test::gui::Image part{area.right - area.left, area.bottom - area.top, {}};
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) part.pixels.push_back(image.at(x, y));
  }
  return part;
}

// The share of pixels that differ between two pictures of one size (1 when the sizes differ).
double differingShare(const test::gui::Image& a, const test::gui::Image& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 1;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    const auto& p = a.pixels[i];
    const auto& q = b.pixels[i];
    if (std::abs(p.red - q.red) > 32 || std::abs(p.green - q.green) > 32 || std::abs(p.blue - q.blue) > 32) ++differing;
  }
  return static_cast<double>(differing) / static_cast<double>(a.pixels.size());
}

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

// The font the toolkit draws the demo in has a glyph for every character of its texts: Chinese is
// drawn, never boxes. The face it gets is printed (under Wine, "Microsoft YaHei" is a replacement
// that the prefix points at WenQuanYi Micro Hei).
TEST_F(DemoWindow, ItsFontHasAGlyphForEveryCharacter) {
  HDC dc = GetDC(window_.handle());
  for (Widget* widget : std::initializer_list<Widget*>{&window_, title_}) {
    HGDIOBJ previous = SelectObject(dc, widget->font());
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    std::printf("demo font face: %ls\n", face);
    for (const std::wstring& text : demoTexts()) {
      std::vector<WORD> glyphs(text.size());
      // GetGlyphIndicesW function (wingdi.h): 0xFFFF marks a character the font lacks.
      ASSERT_EQ(GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs.data(),
                                 GGI_MARK_NONEXISTING_GLYPHS),
                text.size());
      for (std::size_t i = 0; i < text.size(); ++i) {
        EXPECT_NE(glyphs[i], 0xFFFF) << "no glyph for U+" << std::hex << static_cast<unsigned>(text[i]) << " in "
                                     << asciiFace(face);
      }
    }
    SelectObject(dc, previous);
  }
  ReleaseDC(window_.handle(), dc);
}

// A message box's text in two Chinese wordings of one length: real glyphs draw them differently,
// boxes for missing glyphs would draw both alike.
TEST_F(DemoWindow, AMessageBoxShowsChineseInk) {
  const char* const wordings[] = {"确定要退出程序吗？", "节点测试已经完成。"};
  std::vector<test::gui::Image> texts;
  for (const char* wording : wordings) {
    const auto driven = test::gui::DriveNextModal(test::gui::PressOk);
    driven->before = [&](HWND box) {
      HWND text = test::gui::FindChild(box, L"Static", wideOf(wording));
      texts.push_back(test::gui::CaptureClient(text != nullptr ? text : box));
      if (texts.size() == 1) test::gui::SaveScreenshot(box, "uikit-demo-message-box");
    };
    EXPECT_EQ(MessageBox::Show(&window_, "提示", wording), MessageBoxAnswer::Ok);
    ASSERT_TRUE(driven->acted) << "the message box never showed";
  }
  ASSERT_EQ(texts.size(), 2u);
  const test::gui::Rgb background = texts[0].pixels.empty() ? test::gui::Rgb{} : texts[0].pixels.front();
  EXPECT_GT(test::gui::InkShare(texts[0], background), 0.02);
  EXPECT_GT(differingShare(texts[0], texts[1]), 0.01) << "both wordings drew alike: boxes, not characters";
}

// The same for a popup menu's items.
TEST_F(DemoWindow, APopupMenuShowsChineseInk) {
  const char* const wordings[] = {"不分配节点", "香港测试节"};
  std::vector<test::gui::Image> menus;
  for (const char* wording : wordings) {
    PopupMenu menu;
    menu.addItem(wording, 1);
    menu.addItem("删除", 2);
    const auto driven = test::gui::DriveNextModal(test::gui::PressEscape);
    driven->before = [&](HWND shown) {
      menus.push_back(test::gui::CaptureClient(shown));
      if (menus.size() == 1) test::gui::SaveScreenshot(shown, "uikit-demo-popup-menu");
    };
    const Rect at = window_.bounds();
    EXPECT_EQ(menu.show(window_, at.x + 20, at.y + 20), 0u);
    ASSERT_TRUE(driven->acted) << "the menu never showed";
  }
  ASSERT_EQ(menus.size(), 2u);
  ASSERT_FALSE(menus[0].pixels.empty());
  EXPECT_GT(test::gui::InkShare(menus[0], menus[0].pixels.front()), 0.02);
  // The first item's row differs; the second ("删除") is the same in both.
  const RECT firstRow{0, 0, menus[0].width, menus[0].height / 2};
  EXPECT_GT(differingShare(crop(menus[0], firstRow), crop(menus[1], firstRow)), 0.01)
      << "both wordings drew alike: boxes, not characters";
}

TEST_F(DemoWindow, AMenuItemIsChosenByItsIndex) {
  PopupMenu menu;
  menu.addItem("不分配节点", 1, true);
  menu.addSeparator();
  menu.addItem("节点一", 7);
  menu.addItem("节点二", 9);
  test::gui::DriveNextModal(test::gui::ChooseMenuItem(2));
  EXPECT_EQ(menu.show(window_, 80, 80), 9u);
}

}  // namespace
}  // namespace talvex::uikit

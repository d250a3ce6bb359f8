// The page kit's demo page in a real window (Wine + Xvfb, at 96 and 144 DPI), saved as
// kit-demo-<dpi>dpi.png: the page background, the card borders, the title's ink, four metric values
// showing "—", both button kinds, a styled table; and a glyph of the kit's font for every text of
// the kit.
#include "ui/pages/win/page_kit.hpp"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "contracts/text.hpp"
#include "support/win/gui.hpp"
#include "ui/dialogs/win/confirm_box.hpp"
#include "ui/dialogs/win/dialog_buttons.hpp"
#include "ui/pages/mode_choices.hpp"
#include "ui/pages/win/table_style.hpp"
#include "ui/theme/colours.hpp"
#include "ui/theme/looks.hpp"
#include "ui/theme/win/cards.hpp"
#include "ui/theme/win/paint_widget.hpp"
#include "ui/theme/win/theme.hpp"
#include "uikit/dpi.hpp"
#include "uikit/row_model.hpp"
#include "uikit/spacer.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/table_view.hpp"
#include "uikit/win/window.hpp"

namespace talvex::ui {
namespace {

using namespace std::chrono_literals;
using test::gui::Image;
using test::gui::Rgb;

// A fixed six-row model. Column 0 is a place name and column 1 is 127.0.0.<row+1>:1080. Any other
// column shows "42 ms" on even rows and the other text on odd rows, and the row number is the key.
class NodeRows : public uikit::RowModel {
 public:
  int rowCount() const override { return 6; }
  std::string text(int row, int column) const override {
    static const char* const names[] = {"香港 01", "日本 东京", "新加坡 02", "美国 洛杉矶", "台湾 03", "韩国 首尔"};
    if (column == 0) return names[row];
    if (column == 1) return "127.0.0." + std::to_string(row + 1) + ":1080";
    return row % 2 == 0 ? "42 ms" : "未验证";
  }
  std::string key(int row) const override { return std::to_string(row); }
};

int distance(const Rgb& a, Colour b) {
  return std::max({std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
}

// Formats a pixel as (r, g, b) for failure messages.
std::string describe(const Rgb& rgb) {
  return "(" + std::to_string(rgb.red) + ", " + std::to_string(rgb.green) + ", " + std::to_string(rgb.blue) + ")";
}

// A widget's window rectangle in the client coordinates of `top`.
RECT rectIn(HWND widget, HWND top) {
  RECT rect{};
  GetWindowRect(widget, &rect);
  // Maps both corners from screen coordinates to `top`'s client coordinates; a RECT is laid out as
  // two POINTs.
  MapWindowPoints(nullptr, top, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// The share of `area`'s pixels farther than `tolerance` from `background`.
double inkIn(const Image& image, RECT area, Colour background, int tolerance) {
  int ink = 0;
  int all = 0;
  for (int y = std::max(0L, area.top); y < std::min<long>(image.height, area.bottom); ++y) {
    for (int x = std::max(0L, area.left); x < std::min<long>(image.width, area.right); ++x) {
      ++all;
      if (distance(image.at(x, y), background) > tolerance) ++ink;
    }
  }
  // An area that is empty or wholly outside the image gives 0 instead of dividing by zero.
  return all == 0 ? 0.0 : static_cast<double>(ink) / all;
}

// Returns the pixel farthest from the background, keeping the first one found on a tie. If every
// pixel matches the background exactly, the background itself comes back. Unlike inkIn it does not
// clip, so the area must lie inside the image.
Rgb strongestInk(const Image& image, RECT area, Colour background) {
  Rgb best{background.red, background.green, background.blue};
  int farthest = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      const int d = distance(image.at(x, y), background);
      if (d > farthest) {
        farthest = d;
        best = image.at(x, y);
      }
    }
  }
  return best;
}

// Captions of the four metric cards, in order. They build the cards and label each card's
// failures.
const std::vector<std::string_view> kCaptions{"在线节点", "运行实例", "今日流量", "平均延迟"};

// The constructor builds the whole demo, shows it at 760×620 units scaled for the window's DPI,
// and pumps 200 ms so each test captures a painted window. If newPage gives no page, building
// stops and each test's null assertions fail.
class KitDemoTest : public ::testing::Test {
 protected:
  KitDemoTest() {
    window_.setTitle("TALVEX 页面组件");
    window_.setLayout(uikit::BoxLayout(uikit::Orientation::Vertical));
    const PageParts page = newPage(window_);
    page_ = page.page;
    if (page_ == nullptr) return;
    page_->setStretch(1);
    title_ = pageTitle(*page_, "节点列表", "管理代理节点，测试连通性与延迟");
    values_ = metricRowValues(*page_, kCaptions);

    const SectionParts perNode = sectionWithDivider(*page_, "分配窗口");
    if (perNode.body != nullptr) sectionText_ = mutedLabel(*perNode.body, "每个节点要分配的窗口数量");
    const SectionParts modes = sectionSettingsDivider(*page_, "代理模式");
    if (modes.body != nullptr) mutedLabel(*modes.body, std::string(modeLabel(contracts::ProxyMode::kVM)));
    const SectionParts other = sectionWithFont(*page_, "其他设置");
    if (other.body != nullptr) mutedLabel(*other.body, "远端解析DNS(海外推荐)");

    // The button row is given the page background, so no other colour shows between the buttons.
    auto& row = page_->add<uikit::Composite>();
    row.setBackground(kPageBackground);
    row.setLayout(uikit::BoxLayout(uikit::Orientation::Horizontal)
                      .setSpacing(10)
                      .setAlignment({uikit::HorizontalAlignment::Left, uikit::VerticalAlignment::Center}));
    // A width of 0 leaves the width to the kit; the test checks that it equals buttonWidthFor the
    // caption, scaled.
    flat_ = flatButton(row, "网络修复", 0);
    primary_ = primaryButton(row, "保存设置", 120);

    const TableFrameParts frame = tableFrame(*page_);
    if (frame.body != nullptr) {
      table_ = &frame.body->add<uikit::TableView>(
          rows_, std::vector<uikit::TableColumn>{{"节点", 140}, {"地址", 150}, {"延迟", 60}},
          uikit::TableOptions{false, 26, 26});
      table_->setFixedSize({0, 150});
      table_->setStretch(1);
      applyTableStyle(table_);
    }
    // A greedy spacer takes the leftover height below the table.
    page_->addSpacer(uikit::Spacer::Greedy(uikit::Orientation::Vertical));
    window_.setBounds({20, 20, px(760), px(620)});
    window_.setVisible(true);
    test::gui::PumpFor(200ms);
  }

  int dpi() const { return window_.dpi(); }
  int px(int units) const { return uikit::ScaleForDpi(units, dpi()); }

  // Declared first, so it is constructed before the window and its widgets and destroyed after
  // them.
  uikit::Application application_{{"TALVEX Tests", "UiKitDemo"}, {paintWidgetStartup()}};
  uikit::Window window_;
  NodeRows rows_;
  uikit::Composite* page_ = nullptr;
  uikit::Composite* title_ = nullptr;
  uikit::Label* sectionText_ = nullptr;
  std::vector<uikit::Label*> values_;
  UiButton* flat_ = nullptr;
  UiButton* primary_ = nullptr;
  uikit::TableView* table_ = nullptr;
};

TEST_F(KitDemoTest, PageShowsItsPiecesInTheirColours) {
  ASSERT_NE(page_, nullptr);
  ASSERT_NE(title_, nullptr);
  ASSERT_NE(flat_, nullptr);
  ASSERT_NE(primary_, nullptr);
  ASSERT_NE(table_, nullptr);
  const HWND top = window_.handle();
  const Image image = test::gui::CaptureClient(top);
  test::gui::SaveScreenshot(top, "kit-demo");

  // The page's own background in its left margin, beside the title.
  const RECT page = rectIn(page_->handle(), top);
  const RECT title = rectIn(title_->handle(), top);
  // px(9) lands in the page's left margin, level with the middle of the title.
  const Rgb margin = image.at(page.left + px(9), (title.top + title.bottom) / 2);
  EXPECT_LE(distance(margin, kPageBackground), 2) << "page background " << describe(margin);

  // The kit's inner composites take their parent's background: no dialog grey behind the title,
  // between the metric cards or behind a section's text.
  const Rgb besideTitle = image.at(title.right - 2, title.bottom - 2);
  EXPECT_LE(distance(besideTitle, kPageBackground), 2) << "behind the title " << describe(besideTitle);

  // The title's ink, in colorText.
  EXPECT_GT(inkIn(image, title, kPageBackground, 64), 0.03) << "no title ink";
  const Rgb ink = strongestInk(image, title, kPageBackground);
  EXPECT_LE(distance(ink, colorText), 40) << "title ink " << describe(ink);

  // Four metric cards, each value "—", each card framed in colorBorder.
  ASSERT_EQ(values_.size(), 4u);
  for (std::size_t i = 0; i < values_.size(); ++i) {
    ASSERT_NE(values_[i], nullptr) << i;
    EXPECT_EQ(values_[i]->text(), "—") << kCaptions[i];
    // Each value label's grandparent is its card, whose outer pixels must be the border.
    const RECT card = rectIn(values_[i]->parent()->parent()->handle(), top);
    const int middle = (card.top + card.bottom) / 2;
    EXPECT_LE(distance(image.at(card.left, middle), colorBorder), 2) << kCaptions[i] << " left border";
    EXPECT_LE(distance(image.at(card.right - 1, middle), colorBorder), 2) << kCaptions[i] << " right border";
    EXPECT_LE(distance(image.at((card.left + card.right) / 2, card.top), colorBorder), 2) << kCaptions[i] << " top";
    // Three pixels in from the left edge is past the border, inside the card's white body.
    EXPECT_LE(distance(image.at(card.left + 3, middle), kWhite), 2) << kCaptions[i] << " body";
  }
  const RECT second = rectIn(values_[1]->parent()->parent()->handle(), top);
  const RECT firstCard = rectIn(values_[0]->parent()->parent()->handle(), top);
  // The midpoint between the first card's right edge and the second card's left edge falls in the
  // gap between them.
  const Rgb gap = image.at((firstCard.right + second.left) / 2, (second.top + second.bottom) / 2);
  EXPECT_LE(distance(gap, kPageBackground), 2) << "between the metric cards " << describe(gap);
  ASSERT_NE(sectionText_, nullptr);
  const RECT text = rectIn(sectionText_->parent()->handle(), top);
  // A point near the bottom-right of the section text's parent, which must be white.
  const Rgb behindText = image.at(text.right - 2, text.bottom - 1);
  EXPECT_LE(distance(behindText, kWhite), 2) << "behind a section's text " << describe(behindText);

  // The cards share the row's width equally (to the pixel the division leaves).
  const RECT first = rectIn(values_[0]->parent()->parent()->handle(), top);
  const RECT last = rectIn(values_[3]->parent()->parent()->handle(), top);
  // Splitting the row's width into whole pixels can leave one card a pixel wider than another, so
  // a difference of 1 is allowed.
  EXPECT_LE(std::abs((first.right - first.left) - (last.right - last.left)), 1);

  // The primary button in colorAccent, the flat one white inside its border.
  const RECT button = rectIn(primary_->handle(), top);
  // An offset into the button of a scaled 1 unit, plus 6×dpi/96 rounded, plus 2 pixels. At 96 DPI
  // that is 1 + 6 + 2 = 9 pixels in from the left edge.
  const int inside = uikit::ScaleForDpi(1, dpi()) + nearest(6.0 * dpi() / 96) + 2;
  const Rgb accent = image.at(button.left + inside, (button.top + button.bottom) / 2);
  EXPECT_LE(distance(accent, colorAccent), 2) << "primary button " << describe(accent);
  const RECT flat = rectIn(flat_->handle(), top);
  EXPECT_LE(distance(image.at(flat.left + inside, (flat.top + flat.bottom) / 2), kWhite), 2) << "flat button";
  EXPECT_EQ(flat.right - flat.left, px(buttonWidthFor("网络修复"))) << "automatic width";
  EXPECT_EQ(button.bottom - button.top, px(34));

  // The table: its last column reaches the list's right edge.
  EXPECT_TRUE(table_->lastColumnStretched());
  RECT list{};
  GetClientRect(table_->listView(), &list);
  int columns = 0;
  // If the three column widths add up exactly to the client width, the last column has been
  // stretched to the right edge.
  for (int i = 0; i < 3; ++i) columns += static_cast<int>(SendMessageW(table_->listView(), LVM_GETCOLUMNWIDTH, i, 0));
  EXPECT_EQ(columns, list.right) << "the last column is not stretched";
  EXPECT_EQ(SendMessageW(table_->listView(), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_GRIDLINES, 0);
}

TEST_F(KitDemoTest, TheLastColumnFollowsTheTablesWidth) {
  ASSERT_NE(table_, nullptr);
  // Widens the window to 900 units; the columns must still fill the new width exactly.
  window_.setBounds({20, 20, px(900), px(620)});
  test::gui::PumpFor(100ms);
  RECT list{};
  GetClientRect(table_->listView(), &list);
  int columns = 0;
  for (int i = 0; i < 3; ++i) columns += static_cast<int>(SendMessageW(table_->listView(), LVM_GETCOLUMNWIDTH, i, 0));
  EXPECT_EQ(columns, list.right);
}

// Every text the kit shows itself, the proxy modes' labels and tooltips, and the demo's.
std::vector<std::string> kitTexts() {
  std::vector<std::string> texts{std::string(kMetricPlaceholder), "…", "；", std::string(kCancelText),
                                 std::string(kConfirmOkText), "节点列表", "管理代理节点，测试连通性与延迟",
                                 "分配窗口", "每个节点要分配的窗口数量", "代理模式", "其他设置",
                                 "远端解析DNS(海外推荐)", "网络修复", "保存设置", "在线节点", "运行实例",
                                 "今日流量", "平均延迟", "节点", "地址", "延迟", "未验证", "确定要退出吗？"};
  // The proxy modes' labels and tooltips are added to the fixed texts.
  for (const ModeChoice& choice : modeChoices) {
    texts.emplace_back(choice.label);
    texts.emplace_back(choice.tooltip);
  }
  return texts;
}

TEST_F(KitDemoTest, TheKitsFontHasAGlyphForEveryText) {
  HDC dc = GetDC(window_.handle());
  for (const bool bold : {false, true}) {
    // Both the regular and the bold font are checked, and each is deleted after use.
    HFONT font = uiFont(dpi(), bold);
    ASSERT_NE(font, nullptr);
    HGDIOBJ previous = SelectObject(dc, font);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    // Prints the face name, so the log shows which font was actually chosen.
    std::printf("kit font face: %ls\n", face);
    for (const std::string& text : kitTexts()) {
      const std::u16string wide = contracts::Utf8ToUtf16(text);
      std::vector<WORD> glyphs(wide.size());
      // GetGlyphIndicesW function (wingdi.h): 0xFFFF marks a character the font lacks.
      ASSERT_EQ(GetGlyphIndicesW(dc, reinterpret_cast<const wchar_t*>(wide.c_str()), static_cast<int>(wide.size()),
                                 glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS),
                wide.size());
      for (std::size_t i = 0; i < wide.size(); ++i) {
        EXPECT_NE(glyphs[i], 0xFFFF) << "no glyph for U+" << std::hex << static_cast<unsigned>(wide[i]) << " in "
                                     << text;
      }
    }
    // The previous font is put back before DeleteObject, because a font still selected into a DC
    // must not be deleted.
    SelectObject(dc, previous);
    DeleteObject(font);
  }
  ReleaseDC(window_.handle(), dc);
}

}  // namespace
}  // namespace talvex::ui

// The cards and frames, the border fixes and the helpers under the widgets, in real windows (Wine +
// Xvfb, at 96 and 144 DPI): the frames' colours and sizes read back, borders taken off controls, the
// combo box fitted to a height, hit-testing at the client edges, system colours and the GDI helpers.
#include "ui/theme/win/cards.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/win/gui.hpp"
#include "ui/theme/colours.hpp"
#include "ui/theme/win/gdi.hpp"
#include "ui/theme/win/paint_support.hpp"
#include "ui/theme/win/paint_widget.hpp"
#include "ui/theme/win/theme.hpp"
#include "uikit/dpi.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/edit.hpp"
#include "uikit/win/label.hpp"
#include "uikit/win/window.hpp"

namespace talvex::ui {
namespace {

using namespace std::chrono_literals;
using test::gui::Rgb;
using ::talvex::ui::testing::Canvas;

// True when each channel is within 2 of the expected colour: (198, 200, 202) matches (200, 200,
// 200), but (197, 200, 200) does not.
bool closeTo(const Rgb& rgb, Colour colour) {
  return std::abs(rgb.red - colour.red) <= 2 && std::abs(rgb.green - colour.green) <= 2 &&
         std::abs(rgb.blue - colour.blue) <= 2;
}

// Each test gets its own application and a window laid out vertically. Widgets added before show()
// are placed only when it runs the layout.
class CardsTest : public ::testing::Test {
 protected:
  CardsTest() {
    window_.setLayout(uikit::BoxLayout(uikit::Orientation::Vertical).setMargins({10, 10, 10, 10}).setSpacing(8));
    window_.setBackground({246, 249, 253});
  }
  // Clears any theme overrides a test installed, so a high-contrast scheme cannot reach the next
  // test.
  ~CardsTest() override { SetThemeOverridesForTest({}); }

  // Sizes the window in DPI-scaled units, lays out the children and pumps messages for 100 ms. By
  // then the widgets have painted, before any bounds are read or the client area is captured.
  void show() {
    window_.setBounds({80, 80, px(420), px(360)});
    window_.setVisible(true);
    window_.layoutChildren();
    test::gui::PumpFor(100ms);
  }
  int px(int units) const { return uikit::ScaleForDpi(units, window_.dpi()); }

  // Declared before the window, so the application is constructed first and destroyed last.
  uikit::Application application_{{"TALVEX Tests", "UiCards"}, {paintWidgetStartup()}};
  uikit::Window window_;
};

// A card is a frame around a body: the body sits one border unit in from the left and top, the
// frame is two borders taller, and the body keeps at least the 64 units asked for.
TEST_F(CardsTest, CardIsABorderedWhiteBodyOfItsSmallestHeight) {
  const CardParts parts = card(window_, 64);
  ASSERT_NE(parts.frame, nullptr);
  ASSERT_NE(parts.body, nullptr);
  // As the pages do: the body's layout, in which the card's spacer takes the width.
  parts.body->setLayout(uikit::BoxLayout(uikit::Orientation::Vertical));
  // Made in the same window only to check the layout it hands back: vertical, with no margins and
  // no spacing.
  const TableFrameParts table = tableFrame(window_);
  ASSERT_NE(table.body, nullptr);
  ASSERT_NE(table.layout, nullptr);
  EXPECT_EQ(table.layout->orientation(), uikit::Orientation::Vertical);
  EXPECT_EQ(table.layout->margins(), uikit::Margins{});
  EXPECT_EQ(table.layout->spacing(), 0);
  show();
  const uikit::Rect frame = parts.frame->bounds();
  const uikit::Rect body = parts.body->bounds();
  const int border = px(1);
  EXPECT_GE(body.height, px(64));
  EXPECT_EQ(body.x, border);
  EXPECT_EQ(body.y, border);
  EXPECT_EQ(frame.height, body.height + 2 * border);
  const test::gui::Image image = test::gui::CaptureClient(parts.frame->handle());
  const auto at = [&](int x, int y) {
    const Rgb rgb = image.at(x, y);
    return std::to_string(x) + "," + std::to_string(y) + " of " + std::to_string(image.width) + "x" +
           std::to_string(image.height) + ": " + std::to_string(rgb.red) + "," + std::to_string(rgb.green) + "," +
           std::to_string(rgb.blue);
  };
  EXPECT_TRUE(closeTo(image.at(0, image.height / 2), colorBorder)) << at(0, image.height / 2);
  EXPECT_TRUE(closeTo(image.at(image.width / 2, 0), colorBorder)) << at(image.width / 2, 0);
  EXPECT_TRUE(closeTo(image.at(image.width / 2, image.height / 2), kWhite)) << at(image.width / 2, image.height / 2);
  if (HasFailure()) test::gui::SaveScreenshot(window_.handle(), "ui-theme-card");
}

// The first frame is made under an override that reports high contrast and supplies the window
// frame and window colours. The second is made after the override is cleared, and both are made
// before show(), so each frame must paint the colours in force when it was made.
TEST_F(CardsTest, InputFrameIsAFixedBoxWithAOneUnitBorderInSystemColoursUnderHighContrast) {
  SetThemeOverridesForTest({true, [](int index) -> std::optional<Colour> {
                              if (index == kSysWindowFrame) return Colour{255, 255, 0};
                              if (index == kSysWindow) return Colour{0, 0, 0};
                              return std::nullopt;
                            }});
  const CardParts parts = inputFrame(window_, 200, 30);
  ASSERT_NE(parts.body, nullptr);
  const CardParts normal = [&] {
    SetThemeOverridesForTest({});
    return inputFrame(window_, 120, 24);
  }();
  ASSERT_NE(normal.body, nullptr);
  show();
  // A 200 by 30 body plus one border unit on each side.
  EXPECT_EQ(parts.frame->bounds().width, px(202));
  EXPECT_EQ(parts.frame->bounds().height, px(32));
  EXPECT_EQ(parts.body->bounds().width, px(200));
  EXPECT_EQ(parts.body->bounds().height, px(30));
  const test::gui::Image contrast = test::gui::CaptureClient(parts.frame->handle());
  EXPECT_TRUE(closeTo(contrast.at(0, contrast.height / 2), {255, 255, 0}));
  EXPECT_TRUE(closeTo(contrast.at(contrast.width / 2, contrast.height / 2), {0, 0, 0}));
  const test::gui::Image plain = test::gui::CaptureClient(normal.frame->handle());
  EXPECT_TRUE(closeTo(plain.at(0, plain.height / 2), colorBorder));
  EXPECT_TRUE(closeTo(plain.at(plain.width / 2, plain.height / 2), kWhite));
  if (HasFailure()) test::gui::SaveScreenshot(window_.handle(), "ui-theme-input-frame");
}

// WS_BORDER is added by hand to the edit, which already has a client edge, and to the first label,
// so stripping has something to remove.
TEST_F(CardsTest, StripWidgetBorderTakesTheClientEdgeElseThePlainBorder) {
  auto& edit = window_.add<uikit::Edit>();
  auto& label = window_.add<uikit::Label>("标签");
  auto& plain = window_.add<uikit::Label>("无边框");
  show();
  const auto styles = [](const uikit::Widget& widget) {
    return std::pair{GetWindowLongW(widget.handle(), GWL_STYLE), GetWindowLongW(widget.handle(), GWL_EXSTYLE)};
  };
  SetWindowLongW(edit.handle(), GWL_STYLE, GetWindowLongW(edit.handle(), GWL_STYLE) | WS_BORDER);
  SetWindowLongW(label.handle(), GWL_STYLE, GetWindowLongW(label.handle(), GWL_STYLE) | WS_BORDER);
  ASSERT_NE(styles(edit).second & WS_EX_CLIENTEDGE, 0);
  const auto plainBefore = styles(plain);

  stripWidgetBorder(edit);
  stripWidgetBorder(label);
  stripWidgetBorder(plain);
  EXPECT_EQ(styles(edit).second & WS_EX_CLIENTEDGE, 0);
  EXPECT_EQ(styles(edit).first & WS_BORDER, 0);
  EXPECT_EQ(styles(label).first & WS_BORDER, 0);
  EXPECT_EQ(styles(plain), plainBefore);
  // The frame change took effect: the client area is the whole window now.
  RECT window{};
  RECT client{};
  GetWindowRect(edit.handle(), &window);
  GetClientRect(edit.handle(), &client);
  // GetClientRect always starts at 0,0, so its right edge is the client width; matching the window
  // width means no non-client edge is left.
  EXPECT_EQ(client.right, window.right - window.left);
  // A null table must be accepted; the call only has to return.
  stripTableBorder(nullptr);
}

TEST_F(CardsTest, FitComboToHeightMakesTheClosedControlThatHigh) {
  auto& combo = window_.add<uikit::ComboBox>();
  combo.setItems({"全局模式", "进程模式"});
  show();
  const auto heightOf = [&] {
    RECT bounds{};
    GetWindowRect(combo.handle(), &bounds);
    return static_cast<int>(bounds.bottom - bounds.top);
  };
  const int before = heightOf();
  const int want = px(40);
  // The target must exceed the starting height by more than 4 pixels so the fit is a visible
  // change.
  ASSERT_GT(want, before + 4);
  fitComboToHeight(combo, want);
  test::gui::PumpFor(30ms);
  // Wine keeps a 2-pixel margin of its own above the selection field it was given; Windows does not.
  EXPECT_GE(heightOf(), want);
  EXPECT_LE(heightOf(), want + 2);
  // With wParam 0, CB_GETITEMHEIGHT gives the list items' height, not the selection field's.
  EXPECT_GE(SendMessageW(combo.handle(), CB_GETITEMHEIGHT, 0, 0), 10);
  // Recorded after the fit so the zero-height call is compared against the fitted height.
  const int fitted = heightOf();
  fitComboToHeight(combo, 0);  // nothing
  EXPECT_EQ(heightOf(), fitted);
}

// hitTest takes the point packed as in a mouse message's LPARAM, in client coordinates. Columns 0
// to w-1 and rows 0 to h-1 are inside; w, h and negatives are outside.
TEST_F(CardsTest, HitTestAcceptsTheClientAreaOnly) {
  auto made = newPaintWidget(window_, 50, 20);
  ASSERT_TRUE(made.ok());
  show();
  PaintWidget& widget = **made;
  const int w = px(50);
  const int h = px(20);
  struct Case {
    int x;
    int y;
    bool inside;
  };
  // Negatives are cast to 16-bit words first, so -1 reaches hitTest as 0xFFFF and -30000 as 35536;
  // both must be refused.
  for (const Case& c : std::vector<Case>{{0, 0, true}, {w - 1, h - 1, true}, {-1, 0, false}, {0, -1, false},
                                         {w, 0, false}, {0, h, false}, {-30000, 5, false}}) {
    EXPECT_EQ(widget.hitTest(MAKELPARAM(static_cast<WORD>(c.x), static_cast<WORD>(c.y))), c.inside)
        << c.x << "," << c.y;
  }
  EXPECT_EQ(widget.bounds().width, w);
  EXPECT_EQ(widget.bounds().height, h);
}

// Once overrides are installed they decide alone. The override's black for COLOR_BTNFACE is
// returned as a real colour, and COLOR_HIGHLIGHT, which the system has but the override answers
// with nullopt, gets the fallback.
TEST(SysColor, GivesTheSystemsColourAndTheFallbackOnlyForAnIndexItLacks) {
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const Colour fallback{1, 2, 3};
  EXPECT_EQ(sysColor(COLOR_BTNFACE, fallback), (Colour{GetRValue(face), GetGValue(face), GetBValue(face)}));
  EXPECT_EQ(sysColor(9999, fallback), fallback);
  SetThemeOverridesForTest({false, [](int index) -> std::optional<Colour> {
                              if (index == COLOR_BTNFACE) return Colour{0, 0, 0};
                              return std::nullopt;
                            }});
  EXPECT_EQ(sysColor(COLOR_BTNFACE, fallback), (Colour{0, 0, 0})) << "black is a colour";
  EXPECT_EQ(sysColor(COLOR_HIGHLIGHT, fallback), fallback);
  EXPECT_FALSE(highContrastActive());
  // A plain TEST has no fixture destructor, so the overrides are cleared by hand.
  SetThemeOverridesForTest({});
}

TEST(GdiHelpers, RestoreTheContextAndDrawNothingWithoutFontOrText) {
  Canvas canvas(40, 30);
  HGDIOBJ pen = GetCurrentObject(canvas.dc(), OBJ_PEN);
  HGDIOBJ brush = GetCurrentObject(canvas.dc(), OBJ_BRUSH);
  HGDIOBJ font = GetCurrentObject(canvas.dc(), OBJ_FONT);
  // The third argument is the fill and the fourth the border. The corner pixel shows the border,
  // as only square corners allow, and the centre shows the fill.
  gdiRoundRect(canvas.dc(), {0, 0, 40, 30}, {10, 20, 30}, {200, 100, 50}, 0);
  EXPECT_EQ(GetCurrentObject(canvas.dc(), OBJ_PEN), pen);
  EXPECT_EQ(GetCurrentObject(canvas.dc(), OBJ_BRUSH), brush);
  const test::gui::Image square = canvas.image();
  EXPECT_TRUE(closeTo(square.at(0, 0), {200, 100, 50})) << "radius 0: square corners";
  EXPECT_TRUE(closeTo(square.at(20, 15), {10, 20, 30}));

  // A null font and an empty string must both draw nothing, so the share InkShare reports after
  // these two calls still equals the plain square's.
  gdiDrawText(canvas.dc(), "文字", nullptr, {255, 255, 255}, {0, 0, 40, 30}, DT_SINGLELINE);
  HFONT made = uiFont(96, false);
  gdiDrawText(canvas.dc(), "", made, {255, 255, 255}, {0, 0, 40, 30}, DT_SINGLELINE);
  EXPECT_EQ(test::gui::InkShare(canvas.image(), {10, 20, 30}, 8), test::gui::InkShare(square, {10, 20, 30}, 8));
  gdiDrawText(canvas.dc(), "文字", made, {255, 255, 255}, {0, 0, 40, 30}, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  EXPECT_GT(test::gui::InkShare(canvas.image(), {10, 20, 30}, 8), test::gui::InkShare(square, {10, 20, 30}, 8));
  EXPECT_EQ(GetCurrentObject(canvas.dc(), OBJ_FONT), font);
  // The caller owns the font uiFont returned and deletes it.
  DeleteObject(made);
}

}  // namespace
}  // namespace talvex::ui

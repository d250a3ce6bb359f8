// The owner-drawn widgets in real windows (Wine + Xvfb, at 96 and 144 DPI): each row of the button
// and navigation tables painted into a DIB and sampled at named points, disabled text, square
// corners and black faces in high contrast, the small text margin; the click rules by posted mouse
// messages; fonts made once and remade after a DPI change; relayout only when an automatic width
// changes.
#include "ui/theme/win/ui_button.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/win/gui.hpp"
#include "ui/theme/colours.hpp"
#include "ui/theme/looks.hpp"
#include "ui/theme/win/nav_item.hpp"
#include "ui/theme/win/paint_support.hpp"
#include "ui/theme/win/theme.hpp"
#include "uikit/dpi.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/window.hpp"

namespace talvex::ui {
namespace {

using namespace std::chrono_literals;
using test::gui::Image;
using test::gui::Rgb;
using ::talvex::ui::testing::PaintInto;

// The colours the black scheme hands out, reused as expected values in the tables.
constexpr Colour kBlack{0, 0, 0};
constexpr Colour kCyan{0, 255, 255};
constexpr Colour kYellow{255, 255, 0};

// A black high-contrast scheme: black faces under white ink, cyan highlight with black ink.
ThemeOverrides blackScheme() {
  // Reports high contrast. Any index not listed returns nullopt, so that colour comes from the
  // caller's fallback.
  return {true, [](int index) -> std::optional<Colour> {
            switch (index) {
              case kSysButtonFace:
                return kBlack;
              case kSysButtonText:
                return kWhite;
              case kSysHighlight:
                return kCyan;
              case kSysHighlightText:
                return kBlack;
              case kSysWindowFrame:
                return kYellow;
              default:
                return std::nullopt;
            }
          }};
}

// The largest single-channel difference: (10, 20, 30) against (12, 25, 29) is 5. Every tolerance
// below is in this measure.
int distance(const Rgb& a, Colour b) {
  return std::max({std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
}

std::string describe(const Rgb& rgb) {
  return "(" + std::to_string(rgb.red) + ", " + std::to_string(rgb.green) + ", " + std::to_string(rgb.blue) + ")";
}

// The pixel of `area` farthest from `fill`: the full-strength ink of the text drawn there.
Rgb strongestInk(const Image& image, RECT area, Colour fill) {
  // Starts from the fill at distance 0, so an area with no ink returns the fill itself; of equally
  // far pixels, the first in row order wins.
  Rgb best{fill.red, fill.green, fill.blue};
  int farthest = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      const int d = distance(image.at(x, y), fill);
      if (d > farthest) {
        farthest = d;
        best = image.at(x, y);
      }
    }
  }
  return best;
}

// The columns of `area` that hold ink on `fill`.
int inkWidth(const Image& image, RECT area, Colour fill) {
  // A column counts once any of its pixels is more than 48 from the fill. The result spans the
  // first to the last such column inclusive, gaps included, so ink in columns 5 and 9 gives 5 and
  // no ink gives 0.
  int first = -1;
  int last = -1;
  for (int x = area.left; x < area.right; ++x) {
    for (int y = area.top; y < area.bottom; ++y) {
      if (distance(image.at(x, y), fill) > 48) {
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
  }
  return first < 0 ? 0 : last - first + 1;
}

// Counts layoutChildren calls before running the normal layout, so a test can see when a widget
// asks for a relayout.
class CountingWindow : public uikit::Window {
 public:
  void layoutChildren() override {
    ++layouts;
    Window::layoutChildren();
  }
  int layouts = 0;
};

class ThemeWidgetsTest : public ::testing::Test {
 protected:
  // Unlike the cards fixture, the window is shown at once and widgets are added to it afterwards.
  ThemeWidgetsTest() {
    window_.setLayout(uikit::BoxLayout(uikit::Orientation::Vertical).setMargins({8, 8, 8, 8}).setSpacing(6));
    window_.setBounds({60, 60, uikit::ScaleForDpi(360, dpi()), uikit::ScaleForDpi(300, dpi())});
    window_.setVisible(true);
    test::gui::PumpFor(100ms);
  }
  ~ThemeWidgetsTest() override { SetThemeOverridesForTest({}); }

  int dpi() const { return window_.dpi(); }
  int px(int units) const { return uikit::ScaleForDpi(units, dpi()); }

  // Makes a button 34 units high; a width of 0 lets the button choose it from its text. The pump
  // lets the new widget be laid out and painted.
  UiButton& button(std::string_view text, int width, bool primary) {
    auto made = newUIButton(window_, text, width, 34, primary);
    EXPECT_TRUE(made.ok());
    test::gui::PumpFor(30ms);
    return **made;
  }
  NavItem& nav(std::string_view text) {
    auto made = newNavItem(window_, text, 160, 40);
    EXPECT_TRUE(made.ok());
    test::gui::PumpFor(30ms);
    return **made;
  }
  // Only a button-down carries MK_LBUTTON. The message is posted, not sent, so the pump afterwards
  // is what delivers it before the next check.
  void postMouse(HWND window, UINT message, int x, int y) {
    PostMessageW(window, message, message == WM_LBUTTONDOWN ? MK_LBUTTON : 0,
                 MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
    test::gui::PumpFor(30ms);
  }
  void saveOnFailure(std::string_view name) {
    if (HasFailure()) test::gui::SaveScreenshot(window_.handle(), name);
  }

  uikit::Application application_{{"TALVEX Tests", "UiTheme"}, {paintWidgetStartup()}};
  CountingWindow window_;
};

TEST_F(ThemeWidgetsTest, ButtonPaintsEachRowOfItsTable) {
  struct Case {
    const char* name;
    bool highContrast;
    bool primary;
    bool enabled;
    WidgetState state;
    Colour fill;
    Colour border;
    Colour text;
  };
  // WidgetState's first field is hover and its second pressed, as the loop reads them, so pressed
  // is also hovered.
  const WidgetState pressed{true, true};
  const WidgetState hover{true, false};
  const WidgetState idle{};
  const std::vector<Case> cases{
      {"primary pressed", false, true, true, pressed, colorAccentPressed, colorAccentPressed, kWhite},
      {"primary hover", false, true, true, hover, kPrimaryHover, kPrimaryHover, kWhite},
      {"primary idle", false, true, true, idle, colorAccent, colorAccent, kWhite},
      {"secondary pressed", false, false, true, pressed, kSecondaryPressedFill, colorBorder, colorButtonText},
      {"secondary hover", false, false, true, hover, kWhite, kSecondaryHoverBorder, colorButtonText},
      {"secondary idle", false, false, true, idle, kWhite, colorBorder, colorButtonText},
      {"primary disabled", false, true, false, idle, colorAccent, colorAccent, colorDisabled},
      {"secondary disabled", false, false, false, idle, kWhite, colorBorder, colorDisabled},
      // Black faces stay black under white ink: black is a colour, not a missing one.
      {"contrast primary", true, true, true, hover, kCyan, kCyan, kBlack},
      {"contrast secondary", true, false, true, pressed, kBlack, kYellow, kWhite},
      {"contrast disabled", true, false, false, idle, kBlack, kYellow, colorDisabled},
  };
  // One button is reused. Each row sets the overrides, kind, enabled state and mouse state, then
  // paints straight into a DIB through PaintInto rather than waiting for a window repaint.
  UiButton& widget = button("确定确定", 120, false);
  for (const Case& c : cases) {
    SetThemeOverridesForTest(c.highContrast ? blackScheme() : ThemeOverrides{});
    widget.primary = c.primary;
    widget.SetEnabled(c.enabled);
    widget.hover = c.state.hover;
    widget.pressed = c.state.pressed;
    const Image image = PaintInto(widget, dpi());
    // i is the border width and r the corner radius, 0 in high contrast; the fill is sampled at i
    // + r + 2 on the middle row, past both. At 96 DPI r is 6; at 144 it is nearest(9.0), so 9.
    const int i = uikit::ScaleForDpi(1, dpi());
    const int r = c.highContrast ? 0 : nearest(6.0 * dpi() / 96);
    const int middle = image.height / 2;
    EXPECT_LE(distance(image.at(i + r + 2, middle), c.fill), 2) << c.name << " fill " << describe(image.at(i + r + 2, middle));
    EXPECT_LE(distance(image.at(i, middle), c.border), 2) << c.name << " border " << describe(image.at(i, middle));
    // The middle half of the button in each direction, where the label sits.
    const RECT text{image.width / 4, image.height / 4, image.width * 3 / 4, image.height * 3 / 4};
    const Rgb ink = strongestInk(image, text, c.fill);
    // Text is checked by its strongest pixel, with a looser tolerance than the solid fill and
    // border.
    EXPECT_LE(distance(ink, c.text), 48) << c.name << " text " << describe(ink);
    // Normal mode rounds the corners (the corner pixel shows what lies behind the button: the
    // window's dialog colour); high contrast squares them. The inset ring is the same colour.
    const Rgb corner = image.at(i, i);
    // The system button face is what lies behind the button. Rounding is proven by a corner pixel
    // that shows it and not the border.
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const Colour behind{GetRValue(face), GetGValue(face), GetBValue(face)};
    if (c.highContrast) {
      EXPECT_LE(distance(corner, c.border), 2) << c.name << " corner " << describe(corner);
    } else {
      EXPECT_LE(distance(corner, behind), 2) << c.name << " corner " << describe(corner);
      EXPECT_GT(distance(corner, c.border), 2) << c.name << " the corner is not rounded";
    }
    // Column 0 is outside the border, which the test finds at column i.
    EXPECT_LE(distance(image.at(0, middle), behind), 2) << c.name << " ring " << describe(image.at(0, middle));
  }
  saveOnFailure("ui-theme-button");
}

// The background is sampled at column 1 and the highlight piece just inside its inset i plus
// radius r. The label is sampled from 14 units past i to three quarters of the width.
TEST_F(ThemeWidgetsTest, NavItemPaintsEachRowOfItsTable) {
  struct Case {
    const char* name;
    bool highContrast;
    bool active;
    WidgetState state;
    Colour background;
    Colour piece;
    Colour text;
  };
  const std::vector<Case> cases{
      {"active", false, true, {}, colorSidebar, colorAccent, kWhite},
      {"hover", false, false, {true, false}, colorSidebar, colorNavHover, colorNavText},
      {"pressed", false, false, {true, true}, colorSidebar, colorNavHover, colorNavText},
      {"idle", false, false, {}, colorSidebar, colorSidebar, colorNavText},
      {"contrast active", true, true, {}, kBlack, kCyan, kBlack},
      {"contrast hover", true, false, {true, false}, kBlack, kCyan, kBlack},
      {"contrast idle", true, false, {}, kBlack, kBlack, kWhite},
  };
  NavItem& item = nav("节点列表");
  for (const Case& c : cases) {
    SetThemeOverridesForTest(c.highContrast ? blackScheme() : ThemeOverrides{});
    item.SetActive(c.active);
    item.hover = c.state.hover;
    item.pressed = c.state.pressed;
    const Image image = PaintInto(item, dpi());
    // At 144 DPI i is 6 and r is 9, so the piece is sampled at column 16.
    const int i = nearest(4.0 * dpi() / 96);
    const int r = c.highContrast ? 0 : nearest(6.0 * dpi() / 96);
    const int middle = image.height / 2;
    EXPECT_LE(distance(image.at(1, middle), c.background), 2) << c.name << " background";
    EXPECT_LE(distance(image.at(i + r + 1, middle), c.piece), 2) << c.name << " piece " << describe(image.at(i + r + 1, middle));
    const RECT text{i + nearest(14.0 * dpi() / 96), image.height / 4, image.width * 3 / 4, image.height * 3 / 4};
    const Rgb ink = strongestInk(image, text, c.piece);
    EXPECT_LE(distance(ink, c.text), 48) << c.name << " text " << describe(ink);
    // A square corner only shows where the piece differs from the background; for contrast idle
    // both are black, so there is nothing to check.
    if (c.highContrast && c.piece != c.background) {
      EXPECT_LE(distance(image.at(i, i), c.piece), 2) << c.name << " square corner";
    }
  }
  saveOnFailure("ui-theme-nav");
}

TEST_F(ThemeWidgetsTest, NarrowButtonsUseTheSmallTextMargin) {
  // At 28 units the wide margin would leave 6 units for the text; the small one leaves 20.
  UiButton& stepper = button("88", 28, false);
  // The secondary idle face is white, so ink is anything farther than 48 from white, measured
  // between two-pixel margins at each side.
  const Image image = PaintInto(stepper, dpi());
  EXPECT_GE(inkWidth(image, {2, image.height / 4, image.width - 2, image.height * 3 / 4}, kWhite), px(10))
      << "the text was cut to the wide margin";
  saveOnFailure("ui-theme-margin");
}

// A click needs both the press and the release on the button. Releasing outside (left, right or
// below) clears pressed without a click, and a press on the parent followed by a release on the
// button gives none.
TEST_F(ThemeWidgetsTest, ClickNeedsPressAndReleaseInsideAnEnabledButton) {
  UiButton& widget = button("确定", 0, true);
  int clicks = 0;
  widget.Clicked().attach([&] { ++clicks; });
  // Inside the automatic 60 by 34 unit size the primary button takes for this text.
  const POINT inside{px(20), px(17)};
  const HWND window = widget.handle();

  test::gui::ClickByMessage(window, inside);
  test::gui::PumpFor(50ms);
  EXPECT_EQ(clicks, 1) << "a press and release inside";

  // Just outside the left edge, past the 60-unit width, and below the 34-unit height.
  for (const POINT outside : {POINT{-px(5), px(10)}, POINT{px(60) + 3, px(10)}, POINT{px(10), px(34) + 3}}) {
    postMouse(window, WM_LBUTTONDOWN, inside.x, inside.y);
    postMouse(window, WM_LBUTTONUP, outside.x, outside.y);
  }
  EXPECT_EQ(clicks, 1) << "released outside";
  EXPECT_FALSE(widget.pressed);

  // The press goes to the parent window, so the button never sees a button-down.
  postMouse(window_.handle(), WM_LBUTTONDOWN, 2, 2);
  postMouse(window, WM_LBUTTONUP, inside.x, inside.y);
  EXPECT_EQ(clicks, 1) << "pressed outside, released inside";
}

// Disabling the button leaves its window enabled, so it still gets the cursor and mouse messages.
// It shows the hand and the pressed look, but the release must not click.
TEST_F(ThemeWidgetsTest, DisabledButtonKeepsHandCursorAndPressedLookButDoesNotClick) {
  UiButton& widget = button("取消", 0, false);
  int clicks = 0;
  widget.Clicked().attach([&] { ++clicks; });
  widget.SetEnabled(false);
  const HWND window = widget.handle();
  EXPECT_TRUE(IsWindowEnabled(window)) << "the window itself stays enabled";

  // Reset to the arrow so the hand afterwards can only come from the button's WM_SETCURSOR.
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  EXPECT_EQ(SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
            TRUE);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));

  postMouse(window, WM_LBUTTONDOWN, px(20), px(17));
  EXPECT_TRUE(widget.pressed);
  const Image image = PaintInto(widget, dpi());
  // Past the border and corner radius, as in the table test.
  const int x = uikit::ScaleForDpi(1, dpi()) + nearest(6.0 * dpi() / 96) + 2;
  EXPECT_LE(distance(image.at(x, image.height / 2), kSecondaryPressedFill), 2) << "the pressed look";
  postMouse(window, WM_LBUTTONUP, px(20), px(17));
  EXPECT_EQ(clicks, 0);

  // A disabled parent takes the hand away, as a disabled window takes input.
  EnableWindow(window_.handle(), FALSE);
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_NE(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
  // Re-enabled so the screenshot and teardown see a normal window.
  EnableWindow(window_.handle(), TRUE);
  saveOnFailure("ui-theme-disabled");
}

// uiFontsMade counts fonts created. Repaints at one DPI must reuse what the first paint made, and
// a DPI change must make exactly one new font, which textFont then hands back without making
// another.
TEST_F(ThemeWidgetsTest, RepaintMakesNoFontAndADpiChangeRemakesThemOnce) {
  UiButton& widget = button("确定", 0, false);
  const auto repaint = [&] {
    InvalidateRect(widget.handle(), nullptr, FALSE);
    UpdateWindow(widget.handle());
    test::gui::PumpFor(30ms);
  };
  // Painted once before the baseline, so a font made by the first paint is already counted.
  repaint();
  const long made = uiFontsMade();
  repaint();
  repaint();
  EXPECT_EQ(uiFontsMade(), made) << "a repaint made a font";

  // Whichever of 96 and 144 the window is not at.
  const int other = dpi() == 96 ? 144 : 96;
  test::gui::SendDpiChanged(window_.handle(), other);
  test::gui::PumpFor(50ms);
  repaint();
  repaint();
  EXPECT_EQ(uiFontsMade(), made + 1) << "the normal font, once, at the new size";
  LOGFONTW font{};
  ASSERT_NE(GetObjectW(widget.textFont(other, false), sizeof(font), &font), 0);
  // A 14-unit character height, negative as LOGFONT expects for a character height: -21 at 144
  // DPI, -14 at 96.
  EXPECT_EQ(font.lfHeight, -nearest(other * 14.0 / 96));
  EXPECT_EQ(font.lfWeight, FW_NORMAL);
  EXPECT_EQ(std::wstring(font.lfFaceName), L"Microsoft YaHei");
  EXPECT_EQ(uiFontsMade(), made + 1);
}

// A width of 0 makes the button size itself to its text, 60 units for the first label. A new text
// relayouts the parent only when that width changes, as when OK brings it to 48 units.
TEST_F(ThemeWidgetsTest, AutoWidthRelayoutsOnlyWhenTheWidthChanges) {
  UiButton& widget = button("确定", 0, true);
  EXPECT_EQ(widget.bounds().width, px(60));
  const int before = window_.layouts;
  widget.SetText("取消");  // the same width
  EXPECT_EQ(window_.layouts, before);
  widget.SetText("OK");
  EXPECT_EQ(window_.layouts, before + 1);
  // size is kept in units and bounds in pixels: 48 units against px(48).
  EXPECT_EQ(widget.size.width, 48);
  EXPECT_EQ(widget.bounds().width, px(48));

  UiButton& fixed = button("确定", 100, false);
  const int later = window_.layouts;
  fixed.SetText("一个很长很长的按钮文字");
  EXPECT_EQ(window_.layouts, later) << "a fixed width never relayouts";
  EXPECT_EQ(fixed.bounds().width, px(100));
}

}  // namespace
}  // namespace talvex::ui

// The monitor list and the capture of a closing window on the display (Wine + Xvfb, at 96 and 144
// DPI): a minimised window saves its restored rectangle, and the window at its default place with
// its minimum cut to the screen lies inside the work area at every DPI.
#include "ui/placement/win/monitors.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include "support/win/gui.hpp"
#include "uikit/dpi.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/window.hpp"

namespace talvex::ui {
namespace {

using namespace std::chrono_literals;

// Returns the first monitor marked primary, or null. The pointer points into monitors and is valid
// only while that vector lives.
const MonitorArea* primaryOf(const std::vector<MonitorArea>& monitors) {
  for (const MonitorArea& monitor : monitors) {
    if (monitor.Primary) return &monitor;
  }
  return nullptr;
}

TEST(EnumerateMonitors, ListsThePrimaryMonitorWithItsWorkAreaAndName) {
  const std::vector<MonitorArea> monitors = enumerateMonitors();
  ASSERT_FALSE(monitors.empty());
  const MonitorArea* primary = primaryOf(monitors);
  ASSERT_NE(primary, nullptr);
  EXPECT_GT(primary->Rc.width(), 0);
  EXPECT_GT(primary->Rc.height(), 0);
  EXPECT_FALSE(primary->Device.empty());
  // Device names are read from a UTF-16 buffer and must carry no leftover zero character.
  EXPECT_EQ(primary->Device.find('\0'), std::string::npos);
}

// Fixture holding one application and one window. application_ is declared first, so it is built
// before window_ and destroyed after it. On failure, TearDown saves a screenshot of the window.
class PlacementWindow : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) test::gui::SaveScreenshot(window_.handle(), "placement");
  }

  uikit::Application application_{{"TALVEX Tests", "UiPlacement"}};
  uikit::Window window_;
};

TEST_F(PlacementWindow, CapturesTheOuterRectangleAndTheRestoredOneWhenMinimised) {
  window_.setBounds({120, 80, 1000, 600});
  window_.setVisible(true);
  // Pumping messages lets the window settle before its rectangle is read.
  test::gui::PumpFor(50ms);
  RECT outer{};
  ASSERT_TRUE(GetWindowRect(window_.handle(), &outer));
  const std::optional<contracts::WindowPlacement> shown = capturePlacement(window_.handle());
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->X, outer.left);
  EXPECT_EQ(shown->Y, outer.top);
  EXPECT_EQ(shown->Width, outer.right - outer.left);
  EXPECT_EQ(shown->Height, outer.bottom - outer.top);
  EXPECT_FALSE(shown->Monitor.empty());
  EXPECT_FALSE(shown->Maximized);

  ShowWindow(window_.handle(), SW_MINIMIZE);
  ASSERT_TRUE(test::gui::PumpUntil([this] { return IsIconic(window_.handle()) != FALSE; }));
  const std::optional<contracts::WindowPlacement> minimised = capturePlacement(window_.handle());
  ASSERT_TRUE(minimised);
  // Once minimised, the capture must equal the shown one, so the restored rectangle is saved
  // rather than the -32000 marker.
  EXPECT_EQ(*minimised, *shown);
  EXPECT_GT(minimised->X, -32000);

  EXPECT_EQ(capturePlacement(nullptr), std::nullopt);
}

TEST_F(PlacementWindow, TheDefaultWindowLiesInsideTheWorkAreaAtThisDpi) {
  const std::vector<MonitorArea> monitors = enumerateMonitors();
  const ScreenRect area = placementWorkArea(std::nullopt, monitors, kDefaultWindowWidth, kDefaultWindowHeight);
  // The minimum is cut in design units for this DPI. keepMinimumInWorkArea gets it scaled to
  // pixels, matching the window rectangle's units.
  const uikit::Size minimum = minimumWithinWorkArea({1120, 720}, window_.dpi(), area);
  const ScreenRect rect = keepMinimumInWorkArea(
      resolvePlacement(std::nullopt, monitors, kDefaultWindowWidth, kDefaultWindowHeight, kSmallestFittedWidth,
                       kSmallestFittedHeight),
      uikit::ScaleForDpi(minimum, window_.dpi()), area);
  window_.setMinimumSize(minimum);
  window_.setBounds({rect.left, rect.top, static_cast<int>(rect.width()), static_cast<int>(rect.height())});
  window_.setVisible(true);
  test::gui::PumpFor(50ms);
  RECT outer{};
  ASSERT_TRUE(GetWindowRect(window_.handle(), &outer));
  // All four outer edges must lie inside the work area; the DPI in the message tells the 96 and
  // 144 runs apart.
  EXPECT_GE(outer.left, area.left) << "dpi " << window_.dpi();
  EXPECT_GE(outer.top, area.top) << "dpi " << window_.dpi();
  EXPECT_LE(outer.right, area.right) << "dpi " << window_.dpi();
  EXPECT_LE(outer.bottom, area.bottom) << "dpi " << window_.dpi();
}

}  // namespace
}  // namespace talvex::ui

// The frame guard on a real toolkit window (Wine + Xvfb): the sizing message comes back corrected
// and is not passed on, the maximize box is gone, the wheel reaches wheelHook first, the end of a
// drag reaches onResizeEnd (and its failure the message loop), and an empty client falls back to
// the design's ratio.
#include "ui/frame/win/frame_guard.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "support/win/gui.hpp"
#include "ui/frame/sizing_ratio.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/trampoline.hpp"
#include "uikit/win/window.hpp"

namespace talvex::ui {
namespace {

using namespace std::chrono_literals;

// The same minimum client as in the pure ratio tests.
constexpr uikit::Size kMinClient{1226, 691};

class FrameGuardTest : public ::testing::Test {
 protected:
  // Messages are pumped before attaching the guard, so that the window has its final frame and
  // client when the guard measures them.
  void SetUp() override {
    window_.setBounds({60, 40, 1260, 740});
    window_.setVisible(true);
    test::gui::PumpFor(50ms);
    guard_ = attachFrameGuard(window_.handle(), kMinClient);
    ASSERT_NE(guard_, nullptr);
  }
  void TearDown() override {
    // wheelHook() is process-wide. It is reset so that no later test calls a lambda that captured
    // a finished test's locals.
    wheelHook() = nullptr;
    if (HasFailure()) test::gui::SaveScreenshot(window_.handle(), "frame-guard");
  }

  HWND hwnd() const { return window_.handle(); }

  uikit::Application application_{{"TALVEX Tests", "UiFrame"}};
  uikit::Window window_;
  FrameGuard* guard_ = nullptr;
};

TEST_F(FrameGuardTest, MeasuresTheFrameAndTakesTheRatioOfTheClient) {
  RECT outer{};
  RECT client{};
  ASSERT_TRUE(GetWindowRect(hwnd(), &outer));
  ASSERT_TRUE(GetClientRect(hwnd(), &client));
  // The frame is outer size minus client size, and the ratio is client width over height, both
  // taken when the guard is attached.
  EXPECT_EQ(guard_->mw, hwnd());
  EXPECT_EQ(guard_->frameW, (outer.right - outer.left) - client.right);
  EXPECT_EQ(guard_->frameH, (outer.bottom - outer.top) - client.bottom);
  EXPECT_GT(guard_->frameH, 0);
  EXPECT_DOUBLE_EQ(guard_->ratio, static_cast<double>(client.right) / client.bottom);
  EXPECT_EQ(guard_->minClient, kMinClient);
  // Attaching again to the same window returns the existing guard and ignores the new minimum. A
  // null window gets no guard.
  EXPECT_EQ(attachFrameGuard(hwnd(), {1, 1}), guard_) << "a second guard on the same window";
  EXPECT_EQ(attachFrameGuard(nullptr, kMinClient), nullptr);
}

TEST_F(FrameGuardTest, TakesTheMaximizeBoxAway) {
  EXPECT_EQ(GetWindowLongPtrW(hwnd(), GWL_STYLE) & WS_MAXIMIZEBOX, 0);
  // Only the maximize box is removed. The thick frame stays, so the window can still be sized.
  EXPECT_NE(GetWindowLongPtrW(hwnd(), GWL_STYLE) & WS_THICKFRAME, 0) << "the window must stay sizable";
}

TEST_F(FrameGuardTest, ReturnsTheCorrectedSizingRectangle) {
  RECT outer{};
  RECT client{};
  ASSERT_TRUE(GetWindowRect(hwnd(), &outer));
  ASSERT_TRUE(GetClientRect(hwnd(), &client));
  struct Case {
    const char* name;
    int edge;
    RECT asked;
  };
  const Case cases[] = {
      {"the right edge 100 pixels out", WMSZ_RIGHT, {outer.left, outer.top, outer.right + 100, outer.bottom}},
      {"the bottom-right corner 40 and 39 out", WMSZ_BOTTOMRIGHT,
       {outer.left, outer.top, outer.right + 40, outer.bottom + 39}},
      {"the left edge far in, below the minimum", WMSZ_LEFT, {outer.right - 300, outer.top, outer.right, outer.bottom}},
      {"an inverted rectangle", WMSZ_BOTTOMRIGHT, {outer.right, outer.bottom, outer.left, outer.top}},
  };
  // Each case is compared with applyAspect called with the guard's own values, so the message
  // handler and the pure function must agree exactly. TRUE tells the system the rectangle was
  // changed.
  for (const Case& c : cases) {
    RECT rect = c.asked;
    const LRESULT result = SendMessageW(hwnd(), WM_SIZING, c.edge, reinterpret_cast<LPARAM>(&rect));
    EXPECT_EQ(result, TRUE) << c.name;
    const ScreenRect want = applyAspect({c.asked.left, c.asked.top, c.asked.right, c.asked.bottom}, c.edge,
                                        guard_->frameW, guard_->frameH, guard_->ratio, client.right, client.bottom,
                                        kMinClient.width, kMinClient.height);
    EXPECT_EQ((ScreenRect{rect.left, rect.top, rect.right, rect.bottom}), want) << c.name;
  }
  // The right edge: the client keeps its ratio, the top stays.
  RECT rect{outer.left, outer.top, outer.right + 100, outer.bottom};
  SendMessageW(hwnd(), WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&rect));
  EXPECT_EQ(rect.top, outer.top);
  EXPECT_GT(rect.bottom, outer.bottom);
  const double ratio = static_cast<double>(rect.right - rect.left - guard_->frameW) / (rect.bottom - rect.top - guard_->frameH);
  // The ratio is met only to 0.005, because the client is rounded to whole pixels.
  EXPECT_NEAR(ratio, guard_->ratio, 0.005);
  // The minimum: no drag makes the client smaller than 1226 x 691.
  rect = {outer.right - 300, outer.top, outer.right, outer.bottom};
  SendMessageW(hwnd(), WM_SIZING, WMSZ_LEFT, reinterpret_cast<LPARAM>(&rect));
  // One pixel of slack below the minimum allows for rounding.
  EXPECT_GE(rect.right - rect.left - guard_->frameW, kMinClient.width - 1);
  EXPECT_GE(rect.bottom - rect.top - guard_->frameH, kMinClient.height - 1);
  // No rectangle: passed on, and nothing breaks.
  SendMessageW(hwnd(), WM_SIZING, WMSZ_RIGHT, 0);
}

// If the hook returns true, the wheel message is consumed and answered with 0. If it returns
// false, the message goes on. Either way the hook sees the raw wParam first.
TEST_F(FrameGuardTest, HandsTheWheelToTheHookFirst) {
  std::vector<std::uintptr_t> seen;
  bool handled = true;
  wheelHook() = [&](std::uintptr_t wParam) {
    seen.push_back(wParam);
    return handled;
  };
  // The low word carries the held keys and the high word the signed wheel delta, stored as a WORD.
  const WPARAM down = MAKEWPARAM(MK_CONTROL, static_cast<WORD>(-WHEEL_DELTA));
  EXPECT_EQ(SendMessageW(hwnd(), WM_MOUSEWHEEL, down, MAKELPARAM(200, 200)), 0);
  handled = false;
  SendMessageW(hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(200, 200));
  EXPECT_EQ(seen, (std::vector<std::uintptr_t>{down, MAKEWPARAM(0, WHEEL_DELTA)}));
  wheelHook() = nullptr;
  // With the hook cleared, nothing is recorded, so `seen` keeps its two entries.
  SendMessageW(hwnd(), WM_MOUSEWHEEL, down, MAKELPARAM(200, 200));  // no hook: passed on
  EXPECT_EQ(seen.size(), 2u);
}

// Only WM_EXITSIZEMOVE calls onResizeEnd. A plain WM_SIZE does not.
TEST_F(FrameGuardTest, ReportsTheEndOfADragAndPassesItOn) {
  int ended = 0;
  guard_->onResizeEnd = [&ended] { ++ended; };
  SendMessageW(hwnd(), WM_EXITSIZEMOVE, 0, 0);
  EXPECT_EQ(ended, 1);
  SendMessageW(hwnd(), WM_SIZE, SIZE_RESTORED, MAKELPARAM(1244, 701));
  EXPECT_EQ(ended, 1) << "a size change is no end of a drag";
}

TEST_F(FrameGuardTest, AFailingResizeEndReachesTheMessageLoop) {
  // The exception cannot cross the window procedure. It is held as a pending failure, rethrown by
  // run(), and cleared by that rethrow.
  guard_->onResizeEnd = [] { throw std::runtime_error("resize end failed"); };
  SendMessageW(hwnd(), WM_EXITSIZEMOVE, 0, 0);
  EXPECT_TRUE(uikit::FailurePending());
  EXPECT_THROW(application_.run(), std::runtime_error);
  EXPECT_FALSE(uikit::FailurePending());
}

// A bare 0 x 0 popup window with DefWindowProcW has no client and no frame, so the guard takes the
// fallback 1244 / 701 and zero frame sizes.
TEST(FrameGuard, AnEmptyClientTakesTheDesignsRatio) {
  uikit::Application application{{"TALVEX Tests", "UiFrameEmpty"}};
  static constexpr wchar_t kClass[] = L"TalvexFrameGuardEmpty";
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kClass;
  RegisterClassW(&windowClass);
  const HWND window =
      CreateWindowExW(0, kClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  FrameGuard* guard = attachFrameGuard(window, kMinClient);
  ASSERT_NE(guard, nullptr);
  EXPECT_DOUBLE_EQ(guard->ratio, 1244.0 / 701.0);
  EXPECT_EQ(guard->frameW, 0);
  EXPECT_EQ(guard->frameH, 0);
  // The guard passes everything else on to the window's own procedure, through its destruction.
  EXPECT_TRUE(SetWindowTextW(window, L"still answering"));
  wchar_t text[32] = {};
  GetWindowTextW(window, text, 32);
  EXPECT_STREQ(text, L"still answering");
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(IsWindow(window));
}

}  // namespace
}  // namespace talvex::ui

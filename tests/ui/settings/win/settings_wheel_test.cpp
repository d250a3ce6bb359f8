// The settings page's wheel in the real shell: a notch over the scroll view moves it 54 pixels,
// a notch elsewhere moves nothing. The pointer is moved for real, so this binary has the display.
#include "ui/settings/win/settings_page.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include "support/win/gui.hpp"
#include "ui/support/shell_harness.hpp"
#include "uikit/win/scroll_view.hpp"

namespace talvex::ui {
namespace {

using namespace std::chrono_literals;
using talvex::test::gui::MoveWithInput;
using talvex::test::gui::PumpFor;
using test::ShellHarness;

TEST(SettingsWheel, ANotchOverTheScrollViewMovesIt54PixelsAndElsewhereNothing) {
  ShellHarness harness;
  const int code = harness.run([&](Shell& shell) {
    shell.show(2);
    PumpFor(400ms);
    auto* page = dynamic_cast<SettingsPage*>(shell.pages[2].get());
    ASSERT_NE(page, nullptr);
    uikit::ScrollView* scroll = page->scrollView();
    ASSERT_NE(scroll, nullptr);
    ASSERT_GT(scroll->maximumPosition(), 54) << "the window shows the whole page: nothing to scroll";
    HWND main = shell.mw->handle();
    RECT rect{};
    GetWindowRect(scroll->handle(), &rect);
    POINT inside{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    ScreenToClient(main, &inside);
    if (!MoveWithInput(main, inside)) GTEST_SKIP() << "the display refused the pointer move";
    PumpFor(100ms);
    const WPARAM down = MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA));
    SendMessageW(main, WM_MOUSEWHEEL, down, 0);
    EXPECT_EQ(scroll->position(), 54);
    SendMessageW(main, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(WHEEL_DELTA / 2)), 0);
    EXPECT_EQ(scroll->position(), 54);

    ASSERT_TRUE(MoveWithInput(main, {10, 10}));  // over the sidebar
    PumpFor(100ms);
    SendMessageW(main, WM_MOUSEWHEEL, down, 0);
    EXPECT_EQ(scroll->position(), 54);
    ShellHarness::closeConfirmed(shell);
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace talvex::ui

// The window shell in this process (ShellHarness), at 96 and 144 DPI, read back with CaptureClient:
// the sidebar's regions (saved as shell-<dpi>dpi.png), the frame guard's sizing, the debounced
// repaints, the wheel hook, the tick's recovery and a failure that ends the program through runUI.
#include "ui/shell/win/shell.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "engine/engine_fixture.hpp"
#include "engine/win/emulator_process.hpp"
#include "entry/run_ui.hpp"
#include "ui/support/shell_harness.hpp"
#include "support/win/gui.hpp"
#include "ui/frame/win/frame_guard.hpp"
#include "ui/pages/win/page_kit.hpp"
#include "ui/shell/shell_texts.hpp"
#include "ui/theme/colours.hpp"
#include "ui/theme/win/nav_item.hpp"
#include "ui/theme/win/ui_button.hpp"
#include "winapi/single_instance.hpp"

namespace talvex::ui {
namespace {

using namespace std::chrono_literals;
using talvex::test::ScopedEnvironment;
using talvex::test::gui::CaptureClient;
using talvex::test::gui::Image;
using talvex::test::gui::PumpFor;
using talvex::test::gui::PumpUntil;
using talvex::test::gui::Rgb;
using test::ShellHarness;

int scaled(int units) { return MulDiv(units, talvex::test::gui::ScreenDpi(), 96); }

int distanceTo(const Rgb& a, Colour b) {
  return std::max({std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
}

// The share of `area`'s pixels within `tolerance` of `colour`.
double shareOf(const Image& image, RECT area, Colour colour, int tolerance) {
  int close = 0;
  int all = 0;
  for (int y = std::max(0L, area.top); y < std::min<long>(image.height, area.bottom); ++y) {
    for (int x = std::max(0L, area.left); x < std::min<long>(image.width, area.right); ++x) {
      ++all;
      if (distanceTo(image.at(x, y), colour) <= tolerance) ++close;
    }
  }
  return all == 0 ? 0 : static_cast<double>(close) / all;
}

// A widget's rectangle in the client coordinates of `parent`.
RECT rectIn(HWND widget, HWND parent) {
  RECT rect{};
  GetWindowRect(widget, &rect);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// A process's creation time as the engine's capture gives it: 100-ns ticks since 0001-01-01.
std::int64_t creationTicks(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return 0;
  FILETIME created{}, exited{}, kernel{}, user{};
  GetProcessTimes(process, &created, &exited, &kernel, &user);
  CloseHandle(process);
  const std::int64_t fileTime =
      (static_cast<std::int64_t>(created.dwHighDateTime) << 32) | static_cast<std::int64_t>(created.dwLowDateTime);
  return fileTime + 504911232000000000LL;
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

// A page whose refresh can be told to fail, counting its refreshes; and a button that fails.
class ProbePage : public Page {
 public:
  ProbePage(uikit::Composite& host, bool failingRefresh) : failing_(failingRefresh) {
    parts_ = newPage(host);
    button = flatButton(*parts_.page, "失败", 120);
    if (button != nullptr) button->Clicked().attach([] { throw std::runtime_error("click handler failed"); });
  }
  uikit::Composite* window() override { return parts_.page; }
  void refresh() override {
    ++refreshes;
    if (failing_) throw std::runtime_error("status refresh failed");
  }
  uikit::Size minimumSize() const override { return {}; }

  int refreshes = 0;
  UiButton* button = nullptr;

 private:
  PageParts parts_;
  bool failing_;
};

class ShellGui : public ::testing::Test {
 protected:
  ShellHarness harness_;
  ScopedEnvironment trace_{"TALVEX_UI_TRACE", "1"};
};

TEST_F(ShellGui, DrawsTheSidebarWithTheActiveItemAndChineseInk) {
  const int code = harness_.run([&](Shell& shell) {
    PumpFor(600ms);  // both start repaints
    ASSERT_NE(shell.nav[0], nullptr);
    // At every DPI the window opens inside the work area, however large the design's minimum.
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT window{};
    GetWindowRect(shell.mw->handle(), &window);
    EXPECT_GE(window.left, work.left);
    EXPECT_GE(window.top, work.top);
    EXPECT_LE(window.right, work.right);
    EXPECT_LE(window.bottom, work.bottom);
    HWND sidebar = GetParent(shell.nav[0]->handle());
    const Image image = CaptureClient(sidebar);
    talvex::test::gui::SaveScreenshot(shell.mw->handle(), "shell");
    const LONG h = image.height;
    // Between the navigation items and the bottom links only the sidebar's colour shows.
    const RECT plain{scaled(4), h * 45 / 100, image.width - scaled(4), h * 65 / 100};
    EXPECT_GT(shareOf(image, plain, colorSidebar, 6), 0.98);
    EXPECT_EQ(image.width, scaled(kSidebarWidth));

    const RECT active = rectIn(shell.nav[0]->handle(), sidebar);
    EXPECT_GT(shareOf(image, active, colorAccent, 12), 0.6) << "the status item is the active one";
    for (std::size_t i = 0; i < shell.nav.size(); ++i) {
      ASSERT_NE(shell.nav[i], nullptr);
      const RECT item = rectIn(shell.nav[i]->handle(), sidebar);
      const Colour background = i == 0 ? colorAccent : colorSidebar;
      EXPECT_GT(1.0 - shareOf(image, item, background, 40), 0.02) << "ink of item " << i;
      if (i > 0) {
        EXPECT_LT(shareOf(image, item, colorAccent, 12), 0.05) << "item " << i << " is not active";
      }
    }
    // The brand above the first item: white ink on the sidebar.
    const RECT brand{scaled(9), scaled(18), scaled(kSidebarWidth - 9), rectIn(shell.nav[0]->handle(), sidebar).top};
    EXPECT_GT(shareOf(image, brand, kWhite, 60), 0.02);
    ShellHarness::closeConfirmed(shell);
  });
  EXPECT_EQ(code, 0);
}

TEST_F(ShellGui, SizingKeepsTheProportionsAndSizeBurstsRepaintOnce) {
  const int code = harness_.run([&](Shell& shell) {
    HWND mw = shell.mw->handle();
    // The start's own debounced repaint first.
    EXPECT_TRUE(PumpUntil([&] { return count(harness_.appLogText(), "[ui] repaint fired (debounced)") > 0; }, 5s));
    PumpFor(300ms);
    RECT window{};
    GetWindowRect(mw, &window);
    RECT asked = window;
    asked.right += 120;
    EXPECT_EQ(SendMessageW(mw, WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&asked)), TRUE);
    EXPECT_EQ(asked.left, window.left);
    EXPECT_EQ(asked.top, window.top);
    EXPECT_GT(asked.bottom, window.bottom) << "the height follows the width";

    // An inverted rectangle is left as it is.
    RECT inverted{500, 500, 100, 100};
    SendMessageW(mw, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&inverted));
    EXPECT_EQ(inverted.left, 500);
    EXPECT_EQ(inverted.right, 100);

    const std::string debounced = "[ui] repaint fired (debounced)";
    const std::size_t before = count(harness_.appLogText(), debounced);
    for (int i = 1; i <= 5; ++i) {
      // Larger: from 144 DPI the window starts at its smallest size, the work area.
      SetWindowPos(mw, nullptr, 0, 0, (window.right - window.left) + 10 * i, (window.bottom - window.top) + 6 * i,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // One repaint 200 ms after the last change, then no more.
    EXPECT_TRUE(PumpUntil([&] { return count(harness_.appLogText(), debounced) > before; }, 5s));
    PumpFor(600ms);
    EXPECT_EQ(count(harness_.appLogText(), debounced), before + 1) << harness_.appLogText();

    // The same client size again: no repaint.
    RECT client{};
    GetClientRect(mw, &client);
    SendMessageW(mw, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    PumpFor(500ms);
    EXPECT_EQ(count(harness_.appLogText(), debounced), before + 1);
    ShellHarness::closeConfirmed(shell);
  });
  EXPECT_EQ(code, 0);
}

TEST_F(ShellGui, AWheelMessageReachesTheWheelHook) {
  std::uintptr_t seen = 0;
  const int code = harness_.run([&](Shell& shell) {
    // Set once the pages are built: the settings page sets the hook to its own wheel handler.
    wheelHook() = [&seen](std::uintptr_t wParam) {
      seen = wParam;
      return true;
    };
    const WPARAM wheel = MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA));
    EXPECT_EQ(SendMessageW(shell.mw->handle(), WM_MOUSEWHEEL, wheel, 0), 0);
    EXPECT_EQ(seen, wheel);
    ShellHarness::closeConfirmed(shell);
  });
  wheelHook() = nullptr;
  EXPECT_EQ(code, 0);
}

TEST_F(ShellGui, AFailingRefreshIsReportedUnderUiTickAndTheNextPageStillRefreshes) {
  ProbePage* status = nullptr;
  ProbePage* settings = nullptr;
  harness_.options.pages.status = [&](uikit::Composite& host, AppState&, uikit::Window&) {
    auto page = std::make_unique<ProbePage>(host, true);
    status = page.get();
    return page;
  };
  harness_.options.pages.settings = [&](uikit::Composite& host, AppState&, uikit::Window&) {
    auto page = std::make_unique<ProbePage>(host, false);
    settings = page.get();
    return page;
  };
  const int code = harness_.run([&](Shell& shell) {
    EXPECT_TRUE(PumpUntil([&] { return settings->refreshes >= 2; }, 5s));
    EXPECT_GE(status->refreshes, 2);
    ShellHarness::closeConfirmed(shell);
  });
  EXPECT_EQ(code, 0);
  const std::string entries = harness_.crashLogText();
  EXPECT_NE(entries.find("位置: ui.tick\n"), std::string::npos) << entries;
  EXPECT_EQ(entries.find("位置: main.ui\n"), std::string::npos) << entries;
}

TEST_F(ShellGui, ACancelledCloseKeepsTheTickAndALaterConfirmedOneAsksOnce) {
  ProbePage* nodes = nullptr;
  harness_.options.pages.nodes = [&](uikit::Composite& host, AppState&, uikit::Window&) {
    auto page = std::make_unique<ProbePage>(host, false);
    nodes = page.get();
    return page;
  };
  const int code = harness_.run([&](Shell& shell) {
    auto cancelled = talvex::test::gui::DriveNextModal(talvex::test::gui::PressCancel);
    PostMessageW(shell.mw->handle(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return cancelled->acted; }, 10s));
    const int before = nodes->refreshes;
    EXPECT_TRUE(PumpUntil([&] { return nodes->refreshes >= before + 2; }, 5s)) << "the tick goes on";
    ShellHarness::closeConfirmed(shell);
  });
  EXPECT_EQ(code, 0);
  const std::string log = harness_.appLogText();
  EXPECT_EQ(count(log, "[ui] exit: confirm canceled"), 1u) << log;
  EXPECT_EQ(count(log, "[ui] exit: confirm accepted"), 1u) << log;
}

TEST_F(ShellGui, AFailingClickEndsThroughRunUIWith3AfterTheCleanUp) {
  ProbePage* status = nullptr;
  harness_.options.pages.status = [&](uikit::Composite& host, AppState&, uikit::Window&) {
    auto page = std::make_unique<ProbePage>(host, false);
    status = page.get();
    return page;
  };
  // Two emulator-named helpers, each on a node of its own.
  talvex::test::TempFolder helpers("shell-helpers");
  engine::test::EmulatorProcess first(helpers.path() / "a", L"MEmuHeadless.exe");
  engine::test::EmulatorProcess second(helpers.path() / "b", L"MEmuHeadless.exe");
  ASSERT_NE(first.pid(), 0u);
  ASSERT_NE(second.pid(), 0u);
  harness_.capture.Set({engine::test::Emulator(static_cast<std::int32_t>(first.pid()), creationTicks(first.pid())),
                        engine::test::Emulator(static_cast<std::int32_t>(second.pid()), creationTicks(second.pid()))});
  harness_.seed({engine::test::Node("1"), engine::test::Node("2")}, engine::test::Active());
  std::size_t assigned = 0;
  std::string standardError;
  const int code = entry::runUI(
      [&] {
        return harness_.run([&](Shell& shell) {
          assigned = shell.state->AssignedProcesses().size();
          ASSERT_NE(status->button, nullptr);
          // The relay has started and set its rules.
          EXPECT_TRUE(PumpUntil([&] { return harness_.driverMostRuleBytes() > 0; }, 10s));
          talvex::test::gui::ClickByMessage(status->button->handle(), {scaled(10), scaled(10)});
          PumpFor(2s);  // not reached: the failure ends the loop
        });
      },
      [&](std::string_view text) { standardError += text; });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(assigned, 2u);
  // Proxied processes keep running: nothing confirmed ending them.
  for (const DWORD pid : {first.pid(), second.pid()}) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(process, nullptr) << pid;
    EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << pid << " still runs";
    CloseHandle(process);
  }
  EXPECT_EQ(standardError, "程序异常退出，崩溃日志：" + harness_.crashLog() + "\n");
  const std::string entries = harness_.crashLogText();
  EXPECT_NE(entries.find("位置: main.ui\n"), std::string::npos) << entries;
  EXPECT_NE(entries.find("panic: click handler failed\n"), std::string::npos) << entries;
  EXPECT_TRUE(harness_.driverOpened());
  EXPECT_GT(harness_.driverMostRuleBytes(), 0u);
  EXPECT_EQ(harness_.driverRuleBytes(), 0u) << "the relay's close cleared the rules";
  // The lock was released on the way out.
  auto lock = winapi::AcquireSingleInstance(kAppName);
  EXPECT_TRUE(lock.ok());
}

}  // namespace
}  // namespace talvex::ui

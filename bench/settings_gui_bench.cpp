// The settings page's network repair in the window shell under wine64 + Xvfb: the longest wait of a
// WM_NULL sent every 10 ms while a repair whose tools hang for 5 s runs (on its task, so the window
// thread keeps answering). Wine's message loop, not Windows'.
//   BENCH settings_repair_stall_ms   the longest of those waits
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "quiet_state.hpp"
#include "support/win/gui.hpp"
#include "ui/settings/win/settings_page.hpp"
#include "ui/shell/win/shell.hpp"
#include "ui/theme/win/ui_button.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace talvex;

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main() {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("talvex-settings-bench-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(folder / "ProgramData");
  SetEnvironmentVariableW(L"ProgramData", (folder / "ProgramData").wstring().c_str());
  SetEnvironmentVariableW(L"TALVEX_CRASH_LOG", (folder / "crash.log").wstring().c_str());

  ui::ShellOptions options;
  options.keepStateAfterRun = false;
  const std::string statePath = (folder / "state.json").string();
  options.stateOptions = [statePath] { return bench::QuietStateOptions(statePath); };
  std::atomic<bool> repairEnded{false};
  options.pages.settings = [&repairEnded](uikit::Composite& host, ui::AppState& state, uikit::Window& mw) {
    ui::SettingsPageSeams seams;
    seams.repair = [&repairEnded] {
      std::this_thread::sleep_for(5s);  // the tools' hang
      repairEnded = true;
      return std::string("1. 重置 Winsock —— 成功");
    };
    return ui::newSettingsPage(host, state, mw, std::move(seams));
  };
  double stallMax = -1;
  options.entering = [&](ui::Shell& shell) {
    shell.mw->queue().post([&shell, &stallMax, &repairEnded] {
      shell.show(2);
      talvex::test::gui::PumpFor(300ms);
      auto* page = dynamic_cast<ui::SettingsPage*>(shell.pages[2].get());
      if (page == nullptr || page->repairButton() == nullptr) {
        shell.mw->close();
        return;
      }
      HWND window = shell.mw->handle();
      auto driven = talvex::test::gui::DriveNextModal(talvex::test::gui::PressOk);
      RECT rect{};
      GetClientRect(page->repairButton()->handle(), &rect);
      talvex::test::gui::ClickByMessage(page->repairButton()->handle(), {rect.right / 2, rect.bottom / 2});
      talvex::test::gui::PumpUntil([&] { return driven->acted; }, 5s);
      std::atomic<bool> done{false};
      double longest = 0;
      std::thread prober([&] {
        while (!repairEnded) {
          const Clock::time_point sent = Clock::now();
          DWORD_PTR result = 0;
          SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 10'000, &result);
          longest = std::max(longest, millis(Clock::now() - sent));
          std::this_thread::sleep_for(10ms);
        }
        done = true;
      });
      while (!done) talvex::test::gui::PumpFor(50ms);
      prober.join();
      stallMax = driven->acted ? longest : -1;
      talvex::test::gui::PumpFor(200ms);
      shell.mw->setClosingHandler({});
      shell.mw->close();
    });
  };
  ui::Run(options);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  if (stallMax < 0) {
    std::fprintf(stderr, "the repair did not start\n");
    return 1;
  }
  std::printf("BENCH settings_repair_stall_ms %.1f ms\n", stallMax);
  return 0;
}

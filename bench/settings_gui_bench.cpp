// The settings page in the window shell under wine64 + Xvfb. The network repair: the longest wait of
// a WM_NULL sent every 10 ms while a repair whose tools hang for 5 s runs (on its task, so the window
// thread keeps answering). The VM box: the tick after a node change with 5,000 nodes and 200 VMs,
// which refills the node combo (5,001 entries) and rebuilds and resets the rows. Wine's message
// loop and comctl32, not Windows'.
//   BENCH settings_repair_stall_ms   the longest of those waits
//   BENCH vm_box_rebuild_ms          the median of 5 such ticks
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_stats.hpp"
#include "instant_vm_calls.hpp"
#include "quiet_state.hpp"
#include "support/node_record.hpp"
#include "support/win/gui.hpp"
#include "ui/settings/win/settings_page.hpp"
#include "ui/shell/win/shell.hpp"
#include "ui/theme/win/ui_button.hpp"
#include "uikit/win/combo_box.hpp"
#include "uikit/win/table_view.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace talvex;

// Converts a steady-clock span to fractional milliseconds for the medians and the longest wait.
double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

constexpr int kNodes = 5000;
constexpr int kVMs = 200;
constexpr int kRebuilds = 5;

// Built afresh on each call, but always with the same IDs, so the rules saved here match the VMs
// that InstantVMCalls scans.
std::vector<contracts::VMInstance> benchVMs() {
  std::vector<contracts::VMInstance> vms;
  for (int i = 0; i < kVMs; ++i) vms.push_back(bench::BenchVM(i));
  return vms;
}

// The VM box with 5,000 nodes and 200 bound VMs: each round moves node 1 and times the tick that
// follows. -1 when the box never showed its rows.
double measureVMBoxRebuild(ui::Shell& shell, ui::SettingsPage& page) {
  std::vector<contracts::NodeRecord> nodes;
  for (int i = 1; i <= kNodes; ++i) {
    nodes.push_back(talvex::test::MakeNode(
        {.id = std::to_string(i), .host = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1), .port = 1080}));
  }
  if (!shell.state->SaveNodes(nodes).ok()) {
    std::fprintf(stderr, "the nodes were not saved\n");
    return -1;
  }
  contracts::ProfileSettings profile = shell.state->Settings();
  profile.Mode = contracts::ProxyMode::kVM;
  profile.VMRules.clear();
  for (const contracts::VMInstance& vm : benchVMs()) {
    // The ID is pushed as the list grows, so VM k, counted from 0, is bound to node k+1, and the
    // 200 VMs use nodes 1 to 200.
    profile.VMRules.push_back({vm.ID, std::to_string(profile.VMRules.size() + 1)});
  }
  if (!shell.state->SaveSettings(profile).ok()) return -1;
  // The box must reach 200 rows and 5,001 combo entries, one more than the node count, within 30
  // s; only then does timing begin.
  const bool shown = talvex::test::gui::PumpUntil(
      [&] {
        return page.vmTable() != nullptr && page.nodeCombo() != nullptr && page.vmTable()->model().rowCount() == kVMs &&
               page.nodeCombo()->count() == kNodes + 1;
      },
      30s);
  if (!shown) {
    std::fprintf(stderr, "the box shows %d rows and %d combo entries\n",
                 page.vmTable() == nullptr ? -1 : page.vmTable()->model().rowCount(),
                 page.nodeCombo() == nullptr ? -1 : page.nodeCombo()->count());
    return -1;
  }
  std::vector<double> times;
  for (int round = 0; round < kRebuilds; ++round) {
    // Moving node 1 changes the text of row 0, which lets the check below confirm that the timed
    // tick really rebuilt the rows.
    nodes[0].Host = "moved" + std::to_string(round) + ".example";
    if (!shell.state->SaveNodes(nodes).ok()) return -1;
    const Clock::time_point start = Clock::now();
    page.refresh();
    times.push_back(millis(Clock::now() - start));
    if (page.vmTable()->model().text(0, 3) != "#1 · " + nodes[0].Host) {
      std::fprintf(stderr, "row 1 shows %s after round %d\n", page.vmTable()->model().text(0, 3).c_str(), round);
      return -1;
    }
    // Messages queued by the rebuild are drained here, outside the timed span, before the next
    // round.
    talvex::test::gui::PumpFor(100ms);
  }
  return bench::Median(times);
}

}  // namespace

int main() {
  // The process ID keeps concurrent runs apart; the folder is removed after Run returns.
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
    seams.vm = std::make_shared<bench::InstantVMCalls>(benchVMs());
    // The repair sleeps on whatever thread calls it and then sets repairEnded, which is what stops
    // the prober.
    seams.repair = [&repairEnded] {
      std::this_thread::sleep_for(5s);  // the tools' hang
      repairEnded = true;
      return std::string("1. 重置 Winsock —— 成功");
    };
    return ui::newSettingsPage(host, state, mw, std::move(seams));
  };
  double stallMax = -1;
  double rebuildMs = -1;
  options.entering = [&](ui::Shell& shell) {
    // The work is posted to the window's queue, so it runs inside the shell's message loop.
    shell.mw->queue().post([&shell, &stallMax, &rebuildMs, &repairEnded] {
      shell.show(2);
      talvex::test::gui::PumpFor(300ms);
      auto* page = dynamic_cast<ui::SettingsPage*>(shell.pages[2].get());
      if (page == nullptr || page->repairButton() == nullptr) {
        shell.mw->close();
        return;
      }
      HWND window = shell.mw->handle();
      // The next modal dialog, the repair's confirmation, is answered with OK; acted records
      // whether that happened.
      auto driven = talvex::test::gui::DriveNextModal(talvex::test::gui::PressOk);
      RECT rect{};
      GetClientRect(page->repairButton()->handle(), &rect);
      talvex::test::gui::ClickByMessage(page->repairButton()->handle(), {rect.right / 2, rect.bottom / 2});
      talvex::test::gui::PumpUntil([&] { return driven->acted; }, 5s);
      std::atomic<bool> done{false};
      double longest = 0;
      // The prober sends WM_NULL with a 10 s timeout and then waits 10 ms between sends. A
      // cross-thread send is answered only while the window thread pumps, so each wait measures
      // how long the window thread was busy.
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
      // When the confirmation was never answered, the stall is reported as -1 and main fails.
      stallMax = driven->acted ? longest : -1;
      talvex::test::gui::PumpFor(200ms);
      rebuildMs = measureVMBoxRebuild(shell, *page);
      // The closing handler is cleared before close so nothing stands between it and the end of
      // Run.
      shell.mw->setClosingHandler({});
      shell.mw->close();
    });
  };
  // Run blocks until the posted work closes the main window.
  ui::Run(options);
  std::error_code ignored;
  // A failed cleanup is ignored so it cannot change the exit code.
  std::filesystem::remove_all(folder, ignored);
  if (stallMax < 0) {
    std::fprintf(stderr, "the repair did not start\n");
    return 1;
  }
  std::printf("BENCH settings_repair_stall_ms %.1f ms\n", stallMax);
  if (rebuildMs < 0) {
    std::fprintf(stderr, "the VM box did not show its rows\n");
    return 1;
  }
  std::printf("BENCH vm_box_rebuild_ms %.1f ms\n", rebuildMs);
  return 0;
}

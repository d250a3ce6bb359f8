// ShellHarness: the real window shell in this process, over a real store in a temporary folder, a
// scripted process capture and the relay over a recording driver, for the shell's tests and the pages'.
// A case runs inside the shell's message loop (Run's last step), drives the window by messages and
// ends by closing it; Run's code comes back from run(). Windows builds only; the calling thread is
// the window thread.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "contracts/models.hpp"
#include "core/process_snapshot.hpp"
#include "engine/engine_fixture.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"
#include "ui/shell/win/shell.hpp"
#include "ui/state/app_state.hpp"

namespace talvex::ui::test {

class ShellHarness {
 public:
  // TALVEX_DATA_DIR, ProgramData, TEMP and TALVEX_CRASH_LOG point into the harness's folder;
  // TALVEX_VERSION_FEED at a closed loopback port.
  ShellHarness();
  ~ShellHarness();
  ShellHarness(const ShellHarness&) = delete;
  ShellHarness& operator=(const ShellHarness&) = delete;

  // Runs the shell; `body` runs once it enters its message loop, on the window thread. The body
  // closes the window (closeConfirmed) or a failure it causes ends the loop.
  int run(const std::function<void(Shell&)>& body);

  // What the shell is built with: defaults to placeholders; tests swap single pages.
  ShellOptions options;

  engine::test::ScriptedCapture capture;
  // Writes `nodes` and `profile` into the state file before the shell opens it.
  void seed(std::vector<contracts::NodeRecord> nodes, const contracts::ProfileSettings& profile);
  std::string statePath() const { return folder_.File("data/state.json"); }
  std::string crashLog() const { return folder_.File("crash.log"); }
  std::string crashLogText() const;
  std::string appLogText() const;
  std::string folder() const { return folder_.Text(); }
  // The relay's driver: whether it was opened, the size of the rules it holds, whether it was freed.
  bool driverOpened() const;
  std::size_t driverRuleBytes() const;
  std::size_t driverMostRuleBytes() const;
  bool driverFreed() const;

  // Closes the window, confirming the exit guard's question when it asks one.
  static void closeConfirmed(Shell& shell);

 struct DriverRecord;

 private:
  talvex::test::TempFolder folder_{"shell"};
  talvex::test::ScopedEnvironment dataDir_;
  talvex::test::ScopedEnvironment programData_;
  talvex::test::ScopedEnvironment crash_;
  // The about page's update check stays on loopback: a closed port refuses at once.
  talvex::test::ScopedEnvironment feed_{"TALVEX_VERSION_FEED", "https://127.0.0.1:9/feed"};
  std::shared_ptr<DriverRecord> driver_;
};

}  // namespace talvex::ui::test

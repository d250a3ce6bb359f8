// The application state the window benchmarks run the shell over: the state file at a path of the
// benchmark's, passwords kept as they are, no processes, the relay over the quiet driver, no VMs and
// no autostart entry.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quiet_driver.hpp"
#include "ui/state/app_state.hpp"

namespace talvex::bench {

inline ui::AppStateOptions QuietStateOptions(const std::string& statePath) {
  ui::AppStateOptions state;
  state.statePath = statePath;
  state.storeOptions.log = nullptr;
  state.storeOptions.migrateLegacy = nullptr;
  state.storeOptions.protect = [](std::string_view text) -> contracts::Result<std::string> {
    return std::string(text);
  };
  state.storeOptions.unprotect = state.storeOptions.protect;
  state.capture = []() -> contracts::Result<engine::ProcessTable> { return engine::ProcessTable{}; };
  state.driverOpener = [](const nfapi::HandlerTable*) -> contracts::Result<std::unique_ptr<nfapi::Driver>> {
    return std::unique_ptr<nfapi::Driver>(std::make_unique<QuietDriver>());
  };
  state.vmScan = [] { return std::vector<contracts::VMInstance>{}; };
  state.self.executable = [] { return std::string(); };
  state.self.setAutoStart = [](std::string_view, std::string_view, bool) -> contracts::Status { return {}; };
  return state;
}

}  // namespace talvex::bench

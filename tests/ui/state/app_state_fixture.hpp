// What the application state's tests run it over: a real store in a temporary folder, a password
// codec that can be told to fail, a scripted process capture, the fake driver in place of the
// packet filter, an empty VM list and a recorded Run value.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "contracts/models.hpp"
#include "contracts/result.hpp"
#include "engine/engine_fixture.hpp"
#include "nfapi/fake_driver.hpp"
#include "store/store.hpp"
#include "support/free_port.hpp"
#include "support/node_record.hpp"
#include "support/temp_folder.hpp"
#include "ui/state/app_state.hpp"

namespace talvex::ui::test {

using namespace std::chrono_literals;

struct AutoStartCall {
  std::string name;
  std::string executable;
  bool enable = false;
};

// A SOCKS5 node on loopback; the port defaults to one nobody listens on.
inline contracts::NodeRecord Node(std::string id, std::uint16_t port = 0, std::string host = "127.0.0.1") {
  return talvex::test::MakeNode(
      {.id = std::move(id), .host = std::move(host), .port = port == 0 ? talvex::test::FreeLoopbackPort() : port});
}

inline std::vector<std::string> IDsOf(const NodeList& list) {
  std::vector<std::string> ids;
  for (const contracts::NodeRecord& node : *list) ids.push_back(node.ID);
  return ids;
}

class StateRig {
 public:
  talvex::test::TempFolder folder{"appstate"};
  engine::test::ScriptedCapture capture;
  std::atomic<bool> failProtect{false};
  std::string executable = "C:\\Program Files\\TALVEX\\TALVEX.exe";
  probe::ProbeSettings probeSettings;  // no targets: a node that connects fails its egress check

  StateRig() { std::filesystem::create_directories(folder.path() / "data"); }

  std::string StatePath() const { return folder.File("data/state.json"); }
  // Puts a file where the state file's folder was, so that every later write fails, even for root,
  // as whom CI runs (folder permissions would not stop it).
  void BlockFolder() {
    std::filesystem::remove_all(folder.path() / "data");
    talvex::test::WriteFile(folder.File("data"), "not a folder");
  }
  // Takes the file back out of the way.
  void UnblockFolder() {
    std::filesystem::remove(folder.path() / "data");
    std::filesystem::create_directories(folder.path() / "data");
  }

  store::StoreOptions StoreOptions() {
    store::StoreOptions options;
    options.log = nullptr;
    options.migrateLegacy = nullptr;
    options.protect = [this](std::string_view password) -> contracts::Result<std::string> {
      if (failProtect.load()) return contracts::Error("保护失败（测试）");
      return "enc:" + std::string(password);
    };
    options.unprotect = [](std::string_view text) -> contracts::Result<std::string> {
      if (!text.starts_with("enc:")) return std::string();
      return std::string(text.substr(4));
    };
    return options;
  }

  AppStateOptions Options() {
    AppStateOptions options;
    options.statePath = StatePath();
    options.storeOptions = StoreOptions();
    options.capture = capture.AsCapture();
    options.driverOpener = [this](const nfapi::HandlerTable* handlers)
        -> contracts::Result<std::unique_ptr<nfapi::Driver>> {
      std::lock_guard lock(mu_);
      ++opens_;
      if (openError) return *openError;
      auto driver = std::make_unique<nfapi::FakeDriver>();
      std::ignore = driver->Init(handlers);
      table_ = handlers;
      return std::unique_ptr<nfapi::Driver>(std::move(driver));
    };
    options.probeSettings = probeSettings;
    options.vmScan = [] { return std::vector<contracts::VMInstance>{}; };
    options.self.executable = [this] { return executable; };
    options.self.setAutoStart = [this](std::string_view name, std::string_view path, bool enable) -> contracts::Status {
      std::lock_guard lock(mu_);
      autoStarts_.push_back({std::string(name), std::string(path), enable});
      return {};
    };
    return options;
  }

  std::unique_ptr<AppState> Open() {
    contracts::Result<std::unique_ptr<AppState>> state = AppState::New(Options());
    if (!state) {
      ADD_FAILURE() << state.error().message();
      return nullptr;
    }
    return std::move(*state);
  }

  // What the state file holds now, read back by a store of its own.
  store::State Stored() {
    contracts::Result<std::unique_ptr<store::Store>> opened = store::Store::OpenAt(StatePath(), StoreOptions());
    if (!opened) {
      ADD_FAILURE() << opened.error().message();
      return {};
    }
    return (*opened)->Snapshot();
  }
  std::string FileBytes() const { return talvex::test::ReadFile(StatePath()); }

  // Writes `nodes` (and the default profile) into the state file before the state opens it.
  void Seed(std::vector<contracts::NodeRecord> nodes) {
    contracts::Result<std::unique_ptr<store::Store>> opened = store::Store::OpenAt(StatePath(), StoreOptions());
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    ASSERT_TRUE((*opened)->SaveNodes(std::move(nodes)).ok());
  }

  std::optional<contracts::Error> openError;  // set before StartRuntime
  const nfapi::HandlerTable* Table() {
    std::lock_guard lock(mu_);
    return table_;
  }
  int Opens() {
    std::lock_guard lock(mu_);
    return opens_;
  }
  std::vector<AutoStartCall> AutoStarts() {
    std::lock_guard lock(mu_);
    return autoStarts_;
  }

 private:
  std::mutex mu_;
  const nfapi::HandlerTable* table_ = nullptr;
  int opens_ = 0;
  std::vector<AutoStartCall> autoStarts_;
};

// Waits until the state's job is over; true when it ended within `limit`.
inline bool JobEnds(const AppState& state, std::chrono::milliseconds limit = 20s) {
  return engine::test::Eventually(
      [&] {
        std::optional<contracts::NodeJobProgress> job = state.Job();
        return job && !job->Active;
      },
      limit);
}

}  // namespace talvex::ui::test

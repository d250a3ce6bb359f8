/*
 * Sets up the harness's environment and shell options. A temporary folder backs the data and
 * ProgramData directories and the crash log. The state options point the store at a state file
 * there, swap password protection for a reversible "enc:" prefix, use the scripted capture, and
 * open a recording driver in place of a real one. Each opened driver shares one DriverRecord with
 * the harness, and every write and read of it happens under the record's mutex. run() copies the
 * options and posts the body onto the window's queue. seed() writes through the same store options
 * before the shell opens the file.
 */
#include "ui/support/shell_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <utility>

#include "applog/applog.hpp"
#include "nfapi/driver.hpp"
#include "store/store.hpp"
#include "support/win/gui.hpp"

namespace talvex::ui::test {

// The harness and every driver the opener builds share this record; all four fields are read and
// written only while mu is held.
struct ShellHarness::DriverRecord {
  std::mutex mu;
  bool opened = false;
  bool freed = false;
  std::size_t lastRules = 0;  // bytes of the last rule block set
  std::size_t mostRules = 0;  // of the largest
};

namespace {

// The relay's driver: succeeds in everything and records the rules and the free in the harness.
class HarnessDriver final : public nfapi::Driver {
 public:
  using Record = std::shared_ptr<ShellHarness::DriverRecord>;
  // The pointers aim into the shared record. They stay valid for the driver's lifetime because
  // `locked` holds the record's shared_ptr.
  explicit HarnessDriver(std::function<void(const std::function<void()>&)> locked, std::size_t* lastRules,
                         bool* freed)
      : locked_(std::move(locked)), lastRules_(lastRules), freed_(freed) {}

  contracts::Status Register() override { return {}; }
  contracts::Status Init(const nfapi::HandlerTable*) override { return {}; }
  // Each call overwrites lastRules. For example, blocks of 300 and then 120 bytes leave lastRules
  // at 120 and mostRules at 300. The two updates take the lock separately, so a reader can see
  // them between steps.
  contracts::Status SetRules(std::span<const std::uint8_t> block) override {
    locked_([&] { *lastRules_ = block.size(); });
    if (mostRules_ != nullptr) locked_([&] { *mostRules_ = std::max(*mostRules_, block.size()); });
    return {};
  }
  contracts::Status Free() override {
    locked_([&] { *freed_ = true; });
    return {};
  }
  contracts::Status Unregister() override { return {}; }
  std::string DLLPath() const override { return "harness"; }

 private:
  std::function<void(const std::function<void()>&)> locked_;
  std::size_t* lastRules_;
  bool* freed_;

 public:
  // Public and null by default so the opener can set it after construction; while it is null,
  // SetRules skips the running maximum.
  std::size_t* mostRules_ = nullptr;
};

}  // namespace

ShellHarness::ShellHarness()
    : dataDir_("TALVEX_DATA_DIR", folder_.File("data")),
      programData_("ProgramData", folder_.File("ProgramData")),
      crash_("TALVEX_CRASH_LOG", folder_.File("crash.log")),
      driver_(std::make_shared<DriverRecord>()) {
  // The scoped variables name these subfolders, so they must exist before the store or the shell
  // writes into them.
  for (const char* sub : {"data", "ProgramData"}) std::filesystem::create_directories(folder_.path() / sub);
  options.keepStateAfterRun = false;
  // A copy of the shared_ptr, so the opener and its drivers keep the record alive on their own.
  std::shared_ptr<DriverRecord> record = driver_;
  options.stateOptions = [this, record] {
    AppStateOptions state;
    state.statePath = statePath();
    state.storeOptions.log = nullptr;
    state.storeOptions.migrateLegacy = nullptr;
    state.storeOptions.protect = [](std::string_view password) -> contracts::Result<std::string> {
      return "enc:" + std::string(password);
    };
    // Text without the prefix yields an empty string rather than an error. For example, "enc:pw"
    // gives "pw" and "pw" gives "".
    state.storeOptions.unprotect = [](std::string_view text) -> contracts::Result<std::string> {
      if (!text.starts_with("enc:")) return std::string();
      return std::string(text.substr(4));
    };
    state.capture = capture.AsCapture();
    // Ignores the handler table. Each call marks the record opened, and every driver built here
    // records into the same fields.
    state.driverOpener = [record](const nfapi::HandlerTable*) -> contracts::Result<std::unique_ptr<nfapi::Driver>> {
      {
        std::lock_guard lock(record->mu);
        record->opened = true;
      }
      auto locked = [record](const std::function<void()>& change) {
        std::lock_guard lock(record->mu);
        change();
      };
      auto driver = std::make_unique<HarnessDriver>(locked, &record->lastRules, &record->freed);
      driver->mostRules_ = &record->mostRules;
      return std::unique_ptr<nfapi::Driver>(std::move(driver));
    };
    state.vmScan = [] { return std::vector<contracts::VMInstance>{}; };
    state.self.executable = [] { return std::string(); };
    state.self.setAutoStart = [](std::string_view, std::string_view, bool) -> contracts::Status { return {}; };
    return state;
  };
}

ShellHarness::~ShellHarness() = default;

int ShellHarness::run(const std::function<void(Shell&)>& body) {
  // The options are copied, so the entering hook never lands in the harness's own options. `body`
  // is captured by reference, which holds because Run returns before run() does.
  ShellOptions running = options;
  running.entering = [&body](Shell& shell) {
    // After the loop has started: the body pumps messages itself.
    shell.mw->queue().post([&body, &shell] { body(shell); });
  };
  return Run(running);
}

void ShellHarness::seed(std::vector<contracts::NodeRecord> nodes, const contracts::ProfileSettings& profile) {
  // Reads the store options through the same stateOptions the shell uses, so the shell can read
  // back the protected text. A failed ASSERT returns from seed only.
  const AppStateOptions state = options.stateOptions();
  auto opened = store::Store::OpenAt(statePath(), state.storeOptions);
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  ASSERT_TRUE((*opened)->SaveNodes(std::move(nodes)).ok());
  ASSERT_TRUE((*opened)->SaveSettings(profile).ok());
}

std::string ShellHarness::crashLogText() const { return talvex::test::ReadFile(crashLog()); }

std::string ShellHarness::appLogText() const { return talvex::test::ReadFile(applog::Path()); }

// Each driver query takes the record's mutex, so a driver writing at the same time is never
// observed mid-update.
std::size_t ShellHarness::driverRuleBytes() const {
  std::lock_guard lock(driver_->mu);
  return driver_->lastRules;
}

std::size_t ShellHarness::driverMostRuleBytes() const {
  std::lock_guard lock(driver_->mu);
  return driver_->mostRules;
}

bool ShellHarness::driverFreed() const {
  std::lock_guard lock(driver_->mu);
  return driver_->freed;
}

bool ShellHarness::driverOpened() const {
  std::lock_guard lock(driver_->mu);
  return driver_->opened;
}

void ShellHarness::closeConfirmed(Shell& shell) {
  // The modal handler is armed before WM_CLOSE is posted, because the exit guard's question opens
  // while that message is handled.
  talvex::test::gui::DriveNextModal(talvex::test::gui::PressOk);
  PostMessageW(shell.mw->handle(), WM_CLOSE, 0, 0);
}

}  // namespace talvex::ui::test

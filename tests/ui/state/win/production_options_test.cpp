// The options the Windows program runs the application state with, under wine64: the driver's
// host answers as a 64-bit process does, so the driver goes where this process can see it.
#include "ui/state/production_options.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "nfapi/driver_paths.hpp"
#include "probe/probe_settings.hpp"

namespace talvex::ui {
namespace {

// Each char goes through unsigned char before std::tolower, because passing a negative char value
// to tolower is undefined. Lowercasing lets the path checks ignore Windows drive and folder case.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Under wine64 the driver host must report that it is not a WOW64 process, so the driver directory
// resolves to the real system32\drivers folder.
TEST(ProductionDriverHost, IsNoWow64ProcessAndDeploysUnderSystem32Drivers) {
  // The WOW64 expectations below hold only for a 64-bit build, so a 32-bit build fails at compile
  // time instead of giving misleading results.
  static_assert(sizeof(void*) == 8, "the Wine tests run the 64-bit build");
  const nfapi::Host host = ProductionDriverHost();
  // isWow64 is a callable. It is checked before being called, so an unset seam fails the test
  // instead of throwing std::bad_function_call.
  ASSERT_TRUE(host.isWow64);
  EXPECT_FALSE(host.isWow64());
  EXPECT_TRUE(nfapi::KernelIs64(host));

  // The directory must be the direct system32\drivers path, not reached through the sysnative
  // alias, and it must already exist on disk.
  contracts::Result<std::string> dir = nfapi::NativeDriversDir(host);
  ASSERT_TRUE(dir.ok()) << dir.error().message();
  EXPECT_TRUE(lower(*dir).ends_with("\\system32\\drivers")) << *dir;
  EXPECT_EQ(lower(*dir).find("sysnative"), std::string::npos) << *dir;
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(*dir))) << *dir;
  EXPECT_TRUE(lower(nfapi::DriverServicePath(host)).ends_with("\\system32\\drivers\\netfilter2.sys"));

  // osVersion is another callable seam. A major version of at least 6 is required of whatever the
  // host reports.
  ASSERT_TRUE(host.osVersion);
  contracts::Result<nfapi::OsVersion> version = host.osVersion();
  ASSERT_TRUE(version.ok()) << version.error().message();
  EXPECT_GE(version->major, 6u);
}

// Every system seam the application needs is filled in: driver opener, VM scan, self executable
// and auto-start. The state path, store protection and capture are left empty, as their messages
// say, for the data folder, the platform and the engine to provide.
TEST(ProductionAppStateOptions, FillsEverySystemSeamAndLeavesTheEnginesCaptureItsOwn) {
  const AppStateOptions options = ProductionAppStateOptions();
  EXPECT_TRUE(options.statePath.empty()) << "the data folder's state file";
  EXPECT_TRUE(options.storeOptions.log);
  EXPECT_TRUE(options.storeOptions.migrateLegacy);
  EXPECT_FALSE(options.storeOptions.protect) << "the platform's protection";
  EXPECT_FALSE(options.capture) << "the engine's system capture";
  EXPECT_TRUE(options.driverOpener);
  EXPECT_TRUE(options.vmScan);
  // The probe settings are the defaults, compared by target list, with no CA file.
  EXPECT_EQ(options.probeSettings.Targets, probe::DefaultProbeSettings().Targets);
  EXPECT_TRUE(options.probeSettings.CAFile.empty());
  ASSERT_TRUE(options.self.executable);
  // The self seam must name the running .exe, which is checked case-insensitively.
  EXPECT_TRUE(lower(options.self.executable()).ends_with(".exe"));
  EXPECT_TRUE(options.self.setAutoStart);
}

}  // namespace
}  // namespace talvex::ui

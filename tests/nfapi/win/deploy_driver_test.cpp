#include "nfapi/deploy_driver.hpp"

#include <gtest/gtest.h>

#include <string>

#include "nfapi/driver_files.hpp"
#include "nfapi/driver_service.hpp"
#include "nfapi/ensure_driver.hpp"
#include "nfapi/errors.hpp"
#include "nfapi/noop_handlers.hpp"
#include "nfapi/win/netfilter_service.hpp"
#include "nfapi/win/test_host.hpp"
#include "platform/environment.hpp"

namespace talvex::nfapi {
namespace {

using std::chrono::milliseconds;

// The host's version and width, an optional forced file name, and the embedded file expected to
// end up as netfilter2.sys.
struct DeployCase {
  const char* name;
  OsVersion version;
  bool kernelIs64;
  const char* forced;  // TALVEX_FORCE_DRIVER, empty for none
  const char* installed;
};

class DeployDriverInstalls : public ::testing::TestWithParam<DeployCase> {};

// Each TestHost starts with an empty drivers folder, so no install has anything to replace and no
// reset is expected.
TEST_P(DeployDriverInstalls, TheBuildForTheSystemAsNetfilter2) {
  const DeployCase& c = GetParam();
  TestHost test;
  test.version = c.version;
  if (std::string(c.forced).size() > 0) test.environment["TALVEX_FORCE_DRIVER"] = c.forced;
  const contracts::Result<std::string> dir = DeployDriver(test.host(), EmbeddedAssets(), c.kernelIs64);
  ASSERT_TRUE(dir.ok()) << dir.error().message();
  EXPECT_EQ(*dir, test.driversDir().string());
  EXPECT_EQ(fileBytes(test.driversDir() / "netfilter2.sys"), embedded(c.installed));
  EXPECT_FALSE(std::filesystem::exists(test.driversDir() / "netfilter2.sys.talvex.tmp"));
  EXPECT_EQ(test.resets, 0);  // nothing was there to replace
}

// The forced row shows that TALVEX_FORCE_DRIVER wins even across widths: the x86 TDI file is
// installed on 64-bit Windows 10.
INSTANTIATE_TEST_SUITE_P(
    Builds, DeployDriverInstalls,
    ::testing::Values(DeployCase{"Windows10x64", {10, 0}, true, "", "pexlan_win10_x64.sys"},
                      DeployCase{"Windows8x86", {6, 2}, false, "", "pexlan_win10_x86.sys"},
                      DeployCase{"Windows7x64", {6, 1}, true, "", "pexlan_win7_x64.sys"},
                      DeployCase{"ForcedTdiOnWindows10", {10, 0}, true, "pexlan_tdi_x86.sys", "pexlan_tdi_x86.sys"}),
    [](const ::testing::TestParamInfo<DeployCase>& info) { return std::string(info.param.name); });

// An unchanged write time shows the identical file was not rewritten, and neither a reset nor a
// wait happened.
TEST(DeployDriver, LeavesAnIdenticalFileAndTheServiceAlone) {
  TestHost test;
  const std::filesystem::path target = test.driversDir() / "netfilter2.sys";
  writeBytes(target, embedded("pexlan_win10_x64.sys"));
  const auto before = std::filesystem::last_write_time(target);
  const contracts::Result<std::string> dir = DeployDriver(test.host(), EmbeddedAssets(), true);
  ASSERT_TRUE(dir.ok()) << dir.error().message();
  EXPECT_EQ(std::filesystem::last_write_time(target), before);
  EXPECT_EQ(test.resets, 0);
  EXPECT_TRUE(test.waits.empty());
}

// A file with different bytes costs one reset and one 300 ms wait before it is replaced.
TEST(DeployDriver, ResetsTheServiceBeforeReplacingADifferentFile) {
  TestHost test;
  const std::filesystem::path target = test.driversDir() / "netfilter2.sys";
  writeBytes(target, {'o', 'l', 'd'});
  const contracts::Result<std::string> dir = DeployDriver(test.host(), EmbeddedAssets(), true);
  ASSERT_TRUE(dir.ok()) << dir.error().message();
  EXPECT_EQ(fileBytes(target), embedded("pexlan_win10_x64.sys"));
  EXPECT_EQ(test.resets, 1);
  EXPECT_EQ(test.waits, (std::vector<milliseconds>{milliseconds(300)}));
}

// Under WOW64 the file goes through Windows\Sysnative\drivers, the alias that lets a 32-bit
// process reach the native System32. That folder is what is returned, and the ordinary drivers
// folder stays empty.
TEST(DeployDriver, WritesThroughSysnativeUnderWow64) {
  TestHost test;
  test.wow64 = true;
  const std::filesystem::path sysnative = test.root.path() / "Windows" / "Sysnative" / "drivers";
  std::filesystem::create_directories(sysnative);
  const contracts::Result<std::string> dir = DeployDriver(test.host(), EmbeddedAssets(), true);
  ASSERT_TRUE(dir.ok()) << dir.error().message();
  EXPECT_EQ(*dir, sysnative.string());
  EXPECT_TRUE(std::filesystem::exists(sysnative / "netfilter2.sys"));
  EXPECT_FALSE(std::filesystem::exists(test.driversDir() / "netfilter2.sys"));
}

// One broken input per row. version is a Result so that the version read itself can fail, and
// messagePrefix is matched as a prefix because some messages end in system text.
struct DeployFailureCase {
  const char* name;
  bool elevated;
  contracts::Result<OsVersion> version;
  const char* forced;
  bool systemRoot;
  bool driversFolder;
  std::string messagePrefix;
};

class DeployDriverFails : public ::testing::TestWithParam<DeployFailureCase> {};

// Whatever step fails, neither netfilter2.sys nor its temporary file may be left behind.
TEST_P(DeployDriverFails, WritesNothing) {
  const DeployFailureCase& c = GetParam();
  TestHost test;
  test.elevated = c.elevated;
  test.version = c.version;
  if (std::string(c.forced).size() > 0) test.environment["TALVEX_FORCE_DRIVER"] = c.forced;
  if (!c.systemRoot) test.environment.erase("SystemRoot");
  if (!c.driversFolder) std::filesystem::remove_all(test.driversDir());
  const contracts::Result<std::string> dir = DeployDriver(test.host(), EmbeddedAssets(), true);
  ASSERT_FALSE(dir.ok());
  EXPECT_TRUE(dir.error().message().starts_with(c.messagePrefix)) << dir.error().message();
  EXPECT_FALSE(std::filesystem::exists(test.driversDir() / "netfilter2.sys"));
  EXPECT_FALSE(std::filesystem::exists(test.driversDir() / "netfilter2.sys.talvex.tmp"));
}

// Rows cover a process without elevation, NT 6.0, a forced name with no embedded file, a version
// read error wrapped in its own text, no SystemRoot, and a missing drivers folder, which fails at
// the write and names the chosen build's label.
INSTANTIATE_TEST_SUITE_P(
    Steps, DeployDriverFails,
    ::testing::Values(
        DeployFailureCase{"NotElevated", false, OsVersion{10, 0}, "", true, true,
                          "加载 NetFilter 驱动需要管理员权限，请右键“以管理员身份运行”TALVEX 后重试"},
        DeployFailureCase{"Vista", true, OsVersion{6, 0}, "", true, true,
                          "当前系统版本 NT 6.0 不在 NetFilter 驱动支持范围（需 Win7 SP1 及以上）"},
        DeployFailureCase{"ForcedFileNotEmbedded", true, OsVersion{10, 0}, "nope.sys", true, true,
                          "TALVEX_FORCE_DRIVER=nope.sys 不可用："},
        DeployFailureCase{"VersionUnreadable", true, contracts::Error("RtlGetVersion 失败"), "", true, true,
                          "读取系统版本失败：RtlGetVersion 失败"},
        DeployFailureCase{"NoSystemRoot", true, OsVersion{10, 0}, "", false, true, "SystemRoot 环境变量为空"},
        DeployFailureCase{"DriversFolderMissing", true, OsVersion{10, 0}, "", true, false,
                          "部署 netfilter2.sys（Windows 8+ (WFP10)）失败，需要管理员权限："}),
    [](const ::testing::TestParamInfo<DeployFailureCase>& info) { return std::string(info.param.name); });


// A build without the vendor's files on a machine where another program's "netfilter2" service and
// driver file are in place. The test command sets the variable for every other test; the ctest entry
// nfapi_standin_guard_tests runs this suite with it removed from the process.
enum class Allow { kAbsent, kSet, kAsTheProcessHasIt };

// kAsTheProcessHasIt leaves the host environment as the process has it, so the expected outcome
// follows the process's own variable.
struct GuardCase {
  const char* name;
  Allow allow;
};

class StandinBuildDeploy : public NetfilterServiceTest, public ::testing::WithParamInterface<GuardCase> {
 protected:
  // The skip comes before the service fixture's SetUp, so nothing is installed when the build
  // carries the vendor's files.
  void SetUp() override {
    if (HasVendorDriverFiles()) {
      GTEST_SKIP() << "this build carries the vendor's driver files";
    }
    NetfilterServiceTest::SetUp();
  }
};

TEST_P(StandinBuildDeploy, ReplacesAnotherProgramsServiceAndFileOnlyWhenAllowed) {
  const GuardCase& c = GetParam();
  TestHost test;
  const std::string variable(kStandinDriverVariable);
  if (c.allow == Allow::kAbsent) test.environment.erase(variable);
  if (c.allow == Allow::kSet) test.environment[variable] = "1";
  // Under the guard-only ctest entry the variable is removed from the process, so
  // kAsTheProcessHasIt expects a refusal there and a replacement in every other run.
  const bool allowed = c.allow == Allow::kSet ||
                       (c.allow == Allow::kAsTheProcessHasIt && !platform::EnvironmentVariable(variable).empty());
  const std::filesystem::path target = test.driversDir() / "netfilter2.sys";
  const std::vector<std::uint8_t> theirs = {'t', 'h', 'e', 'i', 'r', 's'};
  writeBytes(target, theirs);
  // Whether the service actually started is recorded, so the refused case can check that its
  // running state did not change.
  const bool wasRunning = start();
  // The real reset, counted: the service above is what it would stop and delete.
  Host host = test.host();
  // The reset keeps its real effect, so an allowed replacement must leave the service deleted, and
  // it is also counted.
  host.resetService = [&test] {
    ++test.resets;
    ResetService();
  };

  const contracts::Result<std::string> dir = DeployDriver(host, EmbeddedAssets(), true);

  // Allowed: the vendor-less build overwrites the other program's file with its own build, after
  // exactly one reset that removed the service.
  if (allowed) {
    ASSERT_TRUE(dir.ok()) << dir.error().message();
    EXPECT_EQ(fileBytes(target), embedded("pexlan_win10_x64.sys"));
    EXPECT_EQ(test.resets, 1);
    EXPECT_FALSE(exists());
    return;
  }
  // Refused: the error carries kCodeNoVendorDriverFiles, the other program's bytes stay in place,
  // no temporary file, reset or wait happens, and the service still exists in the same running
  // state.
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().message(), "此版本未内置数据面驱动文件，无法接管流量（请用含驱动文件的版本）");
  EXPECT_TRUE(dir.error().has(kCodeNoVendorDriverFiles));
  EXPECT_EQ(fileBytes(target), theirs);
  EXPECT_FALSE(std::filesystem::exists(test.driversDir() / "netfilter2.sys.talvex.tmp"));
  EXPECT_EQ(test.resets, 0);
  EXPECT_TRUE(test.waits.empty());
  EXPECT_TRUE(exists());
  EXPECT_EQ(ServiceRunning(), wasRunning);
}

INSTANTIATE_TEST_SUITE_P(Variable, StandinBuildDeploy,
                         ::testing::Values(GuardCase{"Absent", Allow::kAbsent}, GuardCase{"Set", Allow::kSet},
                                           GuardCase{"AsTheProcessHasIt", Allow::kAsTheProcessHasIt}),
                         [](const ::testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

// Every way of the binding onto the host's driver, in a build without the vendor's files and
// without the variable: each fails with the same text before it reaches the service or a file.
TEST(StandinBuildWithoutTheVariable, RefusesEveryStepThatCouldChangeTheHostsDriver) {
  if (HasVendorDriverFiles()) {
    GTEST_SKIP() << "this build carries the vendor's driver files";
  }
  TestHost test;
  test.environment.erase(std::string(kStandinDriverVariable));
  const std::string refusal = "此版本未内置数据面驱动文件，无法接管流量（请用含驱动文件的版本）";

  // Writing a driver file directly is refused with the same text.
  const contracts::Result<std::string> file = DeployDriverFile(test.host(), embedded("pexlan_win10_x64.sys"), "x");
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().message(), refusal);

  // Refused ahead of Load, so not even the runtime folder is made.
  const HandlerTable table = NoopHandlers();
  const contracts::Result<std::unique_ptr<Driver>> driver = EnsureDriver(&table, test.host(), EmbeddedAssets());
  ASSERT_FALSE(driver.ok());
  EXPECT_EQ(driver.error().message(), refusal);
  EXPECT_FALSE(std::filesystem::exists(test.runtimeDir()));

  // Across both refused calls no driver file was written and the service was never reset.
  EXPECT_FALSE(std::filesystem::exists(test.driversDir() / "netfilter2.sys"));
  EXPECT_EQ(test.resets, 0);
}

}  // namespace
}  // namespace talvex::nfapi

/*
 * Tests EnsureDriver end to end on a TestHost. The DLL comes from the embedded files, and a script
 * file named by a process environment variable sets what its nf_ calls return. The cases cover a
 * clean deploy on the default OS version, the Windows 7 retry with the other driver build, a
 * registration failure with no retry, and an init failure whose cleanup is checked through the
 * DLL's call counters.
 */
#include "nfapi/ensure_driver.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include "nfapi/load.hpp"
#include "nfapi/noop_handlers.hpp"
#include "nfapi/win/standin_control.hpp"
#include "nfapi/win/test_host.hpp"
#include "platform/system_error.hpp"
#include "platform/win/wide_text.hpp"

namespace talvex::nfapi {
namespace {

// Scripts the stand-in before the binding loads it: the script file lives outside the runtime
// folder, and the stand-in reads it at every call.
class ScriptFile {
 public:
  // Writes the script to script.txt under the test's own root and sets the variable in the real
  // process environment, which the loaded DLL reads, not in the TestHost's environment map.
  ScriptFile(const TestHost& test, const std::string& text) : path_(test.root.path() / "script.txt") {
    writeBytes(path_, std::vector<std::uint8_t>(text.begin(), text.end()));
    SetEnvironmentVariableW(platform::win::wide(standin::kScriptVariable).c_str(), path_.wstring().c_str());
  }
  // Clearing the variable on destruction keeps the script from reaching later tests in the same
  // process.
  ~ScriptFile() { SetEnvironmentVariableW(platform::win::wide(standin::kScriptVariable).c_str(), nullptr); }

 private:
  // The script file's location; it lives under the TestHost root, so it goes away with that
  // folder.
  std::filesystem::path path_;
};

// With no script, every nf_ call succeeds, and the default version 10.0 selects the win10 x64
// driver file.
TEST(EnsureDriver, LoadsDeploysRegistersAndAttaches) {
  TestHost test;
  const HandlerTable table = NoopHandlers();
  contracts::Result<std::unique_ptr<Driver>> driver = EnsureDriver(&table, test.host(), EmbeddedAssets());
  ASSERT_TRUE(driver.ok()) << driver.error().message();
  // Binding the test exports works only while the module is loaded, so this shows that the
  // returned Driver still holds the DLL.
  StandinControl standin((*driver)->DLLPath());
  EXPECT_TRUE(std::filesystem::exists(test.driversDir() / "netfilter2.sys"));
  EXPECT_EQ(fileBytes(test.driversDir() / "netfilter2.sys"), embedded("pexlan_win10_x64.sys"));
}

TEST(EnsureDriver, Windows7RegistrationFailureRetriesOnceWithTheTdiBuild) {
  TestHost test;
  // Version 6.1 takes the path where a failed registration is retried once with the TDI build.
  test.version = OsVersion{6, 1};
  // Makes nf_registerDriverEx fail with NF code -1 and Win32 code 1275, the case that triggers the
  // retry.
  ScriptFile script(test, "nf_registerDriverEx -1 1275\n");
  const HandlerTable table = NoopHandlers();
  contracts::Result<std::unique_ptr<Driver>> driver = EnsureDriver(&table, test.host(), EmbeddedAssets());
  ASSERT_TRUE(driver.ok()) << driver.error().message();
  EXPECT_EQ(fileBytes(test.driversDir() / "netfilter2.sys"), embedded("pexlan_tdi_x64.sys"));
  // The WFP7 build was replaced, so the service was reset once for the swap.
  EXPECT_EQ(test.resets, 1);
}

// On the default version 10.0, a failed registration is reported as is, and the deployed file
// stays the win10 build.
TEST(EnsureDriver, Windows10RegistrationFailureHasNoFallback) {
  TestHost test;
  // Result -5 with Win32 code 0 must give the restart-required message below.
  ScriptFile script(test, "nf_registerDriverEx -5 0\n");
  const HandlerTable table = NoopHandlers();
  contracts::Result<std::unique_ptr<Driver>> driver = EnsureDriver(&table, test.host(), EmbeddedAssets());
  ASSERT_FALSE(driver.ok());
  EXPECT_EQ(driver.error().message(), "NetFilter 驱动注册完成，但 Windows 要求重启后才能启用");
  EXPECT_EQ(fileBytes(test.driversDir() / "netfilter2.sys"), embedded("pexlan_win10_x64.sys"));
}

TEST(EnsureDriver, FailedInitReturnsItsErrorWithoutCallingNfFree) {
  TestHost test;
  // Holding the DLL loaded keeps the stand-in's counters after EnsureDriver lets go of it.
  contracts::Result<std::unique_ptr<API>> keeper = Load(test.host(), EmbeddedAssets());
  ASSERT_TRUE(keeper.ok()) << keeper.error().message();
  StandinControl standin((*keeper)->DLLPath());
  // The script is written after StandinControl is built, and the order matters: building it resets
  // the DLL's state, while the script file is read at each call.
  ScriptFile script(test, "nf_init -2 31\n");
  const HandlerTable table = NoopHandlers();
  contracts::Result<std::unique_ptr<Driver>> driver = EnsureDriver(&table, test.host(), EmbeddedAssets());
  ASSERT_FALSE(driver.ok());
  // The message carries both the NF result and the system text for the Win32 code, so both script
  // values show up in it.
  EXPECT_EQ(driver.error().message(), "NetFilter 驱动初始化失败，NF=-2，Win32=" + platform::SystemErrorText(31));
  EXPECT_EQ(standin.calls("nf_init"), 1);
  // A failed nf_init must not be followed by nf_free; the counters survive only because the keeper
  // holds the module.
  EXPECT_EQ(standin.calls("nf_free"), 0);
}

}  // namespace
}  // namespace talvex::nfapi

/*
 * Runs registerWithFallback against a FakeDriver with scripted Register results, a Host with a
 * fixed OS version and WOW64 answer, and an InstallDriver lambda that records each request. After
 * a failed first Register, only version 6.1 installs pexlan_tdi_x64.sys with the TDI fallback
 * label and registers again, and that second result is returned. Any other version, an unreadable
 * version or a failed install returns the first error unchanged. A first success installs nothing.
 */
#include "nfapi/detail/register_with_fallback.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nfapi/fake_driver.hpp"

namespace talvex::nfapi::detail {
namespace {

struct FallbackCase {
  const char* name;
  contracts::Result<OsVersion> version;
  bool wow64;
  std::vector<contracts::Status> registrations;  // results of the successive Register calls
  bool installWorks;
  std::vector<std::string> installs;  // expected "<file> <label>"
  const char* error;                  // empty: success
};

class RegisterWithFallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(RegisterWithFallback, TriesTheTdiBuildOnlyOnWindows7) {
  const FallbackCase& c = GetParam();
  FakeDriver driver;
  driver.registrations = c.registrations;
  Host host;
  // osVersion returns a Result, so a case can make the version query itself fail.
  host.osVersion = [&] { return c.version; };
  host.isWow64 = [&] { return c.wow64; };
  std::vector<std::string> installs;
  // The request is recorded before the result is decided, so a failed install still appears in
  // installs, as FailedInstallGivesFirstError expects.
  const InstallDriver install = [&](std::string_view file, std::string_view label) -> contracts::Status {
    installs.push_back(std::string(file) + " " + std::string(label));
    if (!c.installWorks) return contracts::Error("写入失败");
    return {};
  };

  const contracts::Status status = registerWithFallback(driver, host, install);

  // The whole list of install requests is compared, so count and order matter: no case may install
  // more than once.
  EXPECT_EQ(installs, c.installs);
  if (std::string(c.error).empty()) {
    EXPECT_TRUE(status.ok()) << status.error().message();
  } else {
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegisterWithFallback,
    ::testing::Values(
        FallbackCase{"SuccessNeedsNoFallback", OsVersion{6, 1}, true, {contracts::Status()}, true, {}, ""},
        FallbackCase{"Windows7FailureRetriesWithTdi",
                     OsVersion{6, 1},
                     true,
                     {contracts::Error("第一次失败"), contracts::Status()},
                     true,
                     {"pexlan_tdi_x64.sys TDI 兜底"},
                     ""},
        FallbackCase{"SecondFailureIsTheResult",
                     OsVersion{6, 1},
                     true,
                     {contracts::Error("第一次失败"), contracts::Error("第二次失败")},
                     true,
                     {"pexlan_tdi_x64.sys TDI 兜底"},
                     "第二次失败"},
        FallbackCase{"Windows10HasNoFallback",
                     OsVersion{10, 0},
                     true,
                     {contracts::Error("第一次失败")},
                     true,
                     {},
                     "第一次失败"},
        FallbackCase{"UnreadableVersionGivesFirstError",
                     contracts::Error("版本未知"),
                     true,
                     {contracts::Error("第一次失败")},
                     true,
                     {},
                     "第一次失败"},
        FallbackCase{"FailedInstallGivesFirstError",
                     OsVersion{6, 1},
                     true,
                     {contracts::Error("第一次失败")},
                     false,
                     {"pexlan_tdi_x64.sys TDI 兜底"},
                     "第一次失败"}),
    [](const ::testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvex::nfapi::detail

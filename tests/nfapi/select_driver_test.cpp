/*
 * Checks that SelectDriver maps an NT major/minor version and the kernel width to an embedded
 * driver file name and a label, and that FallbackDriver chooses a file from the kernel width
 * alone. Each parameter row gives the expected file and label. A row with an empty file expects a
 * refusal carrying kCodeUnsupportedSystem and a message that names the version.
 */
#include "nfapi/select_driver.hpp"

#include <gtest/gtest.h>

#include <string>

#include "nfapi/errors.hpp"

namespace talvex::nfapi {
namespace {

// One table row: the NT version and kernel width passed in, and the file and label expected back,
// where an empty file means the version must be refused.
struct SelectCase {
  std::uint32_t major;
  std::uint32_t minor;
  bool kernelIs64;
  const char* file;   // empty: unsupported
  const char* label;
};

class SelectDriverTest : public ::testing::TestWithParam<SelectCase> {};

TEST_P(SelectDriverTest, PicksTheBuildForVersionAndKernel) {
  const SelectCase& c = GetParam();
  const contracts::Result<DriverChoice> choice = SelectDriver(c.major, c.minor, c.kernelIs64);
  // Refusal rows rebuild the expected text from the numbers, so {6, 0} must produce a message
  // containing "NT 6.0".
  if (std::string(c.file).empty()) {
    ASSERT_FALSE(choice.ok());
    EXPECT_EQ(choice.error().message(), "当前系统版本 NT " + std::to_string(c.major) + "." + std::to_string(c.minor) +
                                            " 不在 NetFilter 驱动支持范围（需 Win7 SP1 及以上）");
    EXPECT_EQ(choice.error().code(), kCodeUnsupportedSystem);
    return;
  }
  ASSERT_TRUE(choice.ok()) << choice.error().message();
  EXPECT_EQ(choice->fileName, c.file);
  EXPECT_EQ(choice->label, c.label);
}

// The rows put the boundary between NT 6.0, which is refused, and 6.1, which gets the Windows 7
// build; every row from 6.2 up to 11.5 expects the WFP10 build of the matching width.
INSTANTIATE_TEST_SUITE_P(
    Versions, SelectDriverTest,
    ::testing::Values(SelectCase{6, 1, false, "pexlan_win7_x86.sys", "Windows 7 (WFP7)"},
                      SelectCase{6, 1, true, "pexlan_win7_x64.sys", "Windows 7 (WFP7)"},
                      SelectCase{6, 2, false, "pexlan_win10_x86.sys", "Windows 8+ (WFP10)"},
                      SelectCase{6, 3, true, "pexlan_win10_x64.sys", "Windows 8+ (WFP10)"},
                      SelectCase{10, 0, true, "pexlan_win10_x64.sys", "Windows 8+ (WFP10)"},
                      SelectCase{10, 0, false, "pexlan_win10_x86.sys", "Windows 8+ (WFP10)"},
                      SelectCase{11, 5, true, "pexlan_win10_x64.sys", "Windows 8+ (WFP10)"},
                      SelectCase{6, 0, true, "", ""},
                      SelectCase{5, 1, false, "", ""},
                      SelectCase{5, 9, true, "", ""}));

// The fallback ignores the version: only the kernel width decides between the two TDI files.
TEST(FallbackDriver, FollowsTheKernelWidth) {
  EXPECT_EQ(FallbackDriver(true), "pexlan_tdi_x64.sys");
  EXPECT_EQ(FallbackDriver(false), "pexlan_tdi_x86.sys");
}

}  // namespace
}  // namespace talvex::nfapi

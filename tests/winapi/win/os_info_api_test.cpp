#include "winapi/os_info.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "contracts/text.hpp"

namespace talvex::winapi {
namespace {

TEST(GetVersion, ReportsASupportedWindowsWithItsSizeField) {
  auto version = GetVersion();
  ASSERT_TRUE(version.ok()) << version.error().message();
  EXPECT_EQ(version->OSVersionInfoSize, 284u);
  EXPECT_TRUE(Supported(*version)) << version->MajorVersion << "." << version->MinorVersion;
  EXPECT_NE(OSName(*version), "未知 Windows 版本");
  EXPECT_GT(version->BuildNumber, 0u);
}

TEST(KernelIs64, SaysTheKernelIs64Bit) {
  // The 64-bit build runs only on a 64-bit kernel; the 32-bit one runs here under WOW64.
  EXPECT_TRUE(KernelIs64());
}

TEST(ProcessIsWow64, FollowsTheProgramsOwnWidth) {
  // Only a 32-bit program on a 64-bit kernel is a WOW64 process; this kernel is 64-bit.
  EXPECT_EQ(ProcessIsWow64(), sizeof(void*) == 4);
}

TEST(ReadEmbeddedManifest, ReturnsThisProgramsManifest) {
  const std::vector<std::uint8_t> bytes = ReadEmbeddedManifest();
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("<assembly"), std::string::npos) << text;
  // The tests' own manifest: they never ask for an administrator.
  EXPECT_NE(text.find("asInvoker"), std::string::npos);
  EXPECT_EQ(text.find("requireAdministrator"), std::string::npos);
}

TEST(SelfExecutable, NamesThisTestBinary) {
  const std::string path = SelfExecutable();
  EXPECT_TRUE(contracts::HasSuffixFoldASCII(path, "\\winapi_tests.exe")) << path;
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(contracts::Utf8ToUtf16(path)))) << path;
}

}  // namespace
}  // namespace talvex::winapi

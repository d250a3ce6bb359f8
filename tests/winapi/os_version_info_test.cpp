/*
 * Checks OSName and Supported against version numbers. The 6.x names come from the minor version:
 * 1 is Windows 7, 2 is Windows 8, 3 is Windows 8.1, and other versions get the unknown label. For
 * a major of 10 or above, the build alone decides: below 22000 is Windows 10, and 22000 and up is
 * Windows 11. Supported accepts 6.1 and later, including unnamed 6.x versions.
 */
#include "winapi/os_version_info.hpp"

#include <gtest/gtest.h>

#include <string>

namespace talvex::winapi {
namespace {

OsVersionInfoEx version(std::uint32_t major, std::uint32_t minor, std::uint32_t build) {
  OsVersionInfoEx v;
  v.MajorVersion = major;
  v.MinorVersion = minor;
  v.BuildNumber = build;
  return v;
}

struct VersionCase {
  std::uint32_t major, minor, build;
  const char* name;
  bool supported;
};

// One table drives both tests, so each row gives the name and the support verdict for the same
// version. 11.0.100 is named Windows 10 because its build is below 22000.
constexpr VersionCase kVersions[] = {
    {5, 1, 2600, "未知 Windows 版本", false},   // XP
    {6, 0, 6002, "未知 Windows 版本", false},   // Vista
    {6, 1, 7601, "Windows 7", true},
    {6, 2, 9200, "Windows 8", true},
    {6, 3, 9600, "Windows 8.1", true},
    {6, 4, 9841, "未知 Windows 版本", true},    // a 6.x beyond 8.1 still counts as supported
    {10, 0, 19045, "Windows 10", true},
    {10, 0, 21999, "Windows 10", true},
    {10, 0, 22000, "Windows 11", true},         // the first Windows 11 build
    {10, 0, 26100, "Windows 11", true},
    {11, 0, 100, "Windows 10", true},           // a later major is judged by its build alone
};

TEST(OSName, NamesVersionsByMajorMinorAndBuild) {
  for (const VersionCase& c : kVersions) {
    EXPECT_EQ(OSName(version(c.major, c.minor, c.build)), c.name) << c.major << "." << c.minor << "." << c.build;
  }
}

TEST(Supported, AcceptsWindows7AndLater) {
  for (const VersionCase& c : kVersions) {
    EXPECT_EQ(Supported(version(c.major, c.minor, c.build)), c.supported) << c.major << "." << c.minor;
  }
}

}  // namespace
}  // namespace talvex::winapi

#include "crash/sites.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace talvex::crash {
namespace {

TEST(Sites, EveryLabelIsDistinct) {
  std::set<std::string_view> seen;
  for (std::string_view site : kAllSites) {
    EXPECT_TRUE(seen.insert(site).second) << site;
  }
}

TEST(Sites, TaskLabelsNameTheirPackageAndTask) {
  const std::set<std::string_view> kPackages = {"engine", "dp", "vmgw", "probe", "ui", "main"};
  for (std::string_view site : kAllSites) {
    if (site == kSiteUnguarded) continue;
    const std::size_t dot = site.find('.');
    ASSERT_NE(dot, std::string_view::npos) << site;
    EXPECT_TRUE(kPackages.contains(site.substr(0, dot))) << site;
    EXPECT_GT(site.size(), dot + 1) << site;
    EXPECT_EQ(site.find_first_of(" \t\r\n"), std::string_view::npos) << site;
  }
}

}  // namespace
}  // namespace talvex::crash

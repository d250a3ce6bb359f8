/*
 * Pins the crash-site labels declared in crash/sites.hpp. Each named constant must equal its exact
 * text, and kAllSites must list them all in a fixed order. No two labels may repeat. Every label
 * except the unguarded one must be a known package name, a dot, and a non-empty task name with no
 * whitespace. Adding a site therefore means adding it to the table here and to kAllSites at the
 * same position, in the same form.
 */
#include "crash/sites.hpp"

#include <gtest/gtest.h>

#include <set>
#include <iterator>
#include <string_view>
#include <vector>

namespace talvex::crash {
namespace {

// The labels appear in crash entries ("位置: dp.relay"), so each is pinned as it must read.
TEST(Sites, LabelsReadAsTheCrashLogShowsThem) {
  // Comparing string_views compares their characters, so the check holds wherever the constant's
  // text is stored.
  struct Label {
    std::string_view site;
    std::string_view text;
  };
  const Label kLabels[] = {
      {kSiteEngineScan, "engine.scan"},
      {kSiteEngineProbe, "engine.probe"},
      {kSiteDpAcceptLoop, "dp.acceptLoop"},
      {kSiteDpTrafficLoop, "dp.trafficLoop"},
      {kSiteDpRelay, "dp.relay"},
      {kSiteDpCopy, "dp.copy"},
      {kSiteVmgwFwdSwitch, "vmgw.fwdSwitch"},
      {kSiteVmgwDivertLoop, "vmgw.divertLoop"},
      {kSiteVmgwOnPacket, "vmgw.onPacket"},
      {kSiteVmgwDropLoop, "vmgw.dropLoop"},
      {kSiteVmgwPruneLoop, "vmgw.pruneLoop"},
      {kSiteVmgwAcceptLoop, "vmgw.acceptLoop"},
      {kSiteVmgwServeConn, "vmgw.serveConn"},
      {kSiteVmgwCopyUp, "vmgw.copyUp"},
      {kSiteVmgwCopyDown, "vmgw.copyDown"},
      {kSiteVmgwDnsLoop, "vmgw.dnsLoop"},
      {kSiteVmgwAnswerDNS, "vmgw.answerDNS"},
      {kSiteVmgwDiagLoop, "vmgw.diagLoop"},
      {kSiteProbeTestBatch, "probe.testBatch"},
      {kSiteUiTestBatch, "ui.testBatch"},
      {kSiteUiRtScan, "ui.rtScan"},
      {kSiteUiDpStart, "ui.dpStart"},
      {kSiteUiTick, "ui.tick"},
      {kSiteUiAboutCheck, "ui.aboutCheck"},
      {kSiteUiVmScan, "ui.vmScan"},
      {kSiteUiConfigureVMs, "ui.configureVMs"},
      {kSiteUiRepair, "ui.repair"},
      {kSiteMainUi, "main.ui"},
      {kSiteUnguarded, "unguarded"},
  };
  // The expected texts are collected in table order, so the final comparison pins the order and
  // length of kAllSites, not just its contents.
  std::vector<std::string_view> listed;
  for (const Label& label : kLabels) {
    EXPECT_EQ(label.site, label.text);
    listed.push_back(label.text);
  }
  // kAllSites holds exactly these, in this order.
  EXPECT_EQ(std::vector<std::string_view>(std::begin(kAllSites), std::end(kAllSites)), listed);
}

TEST(Sites, EveryLabelIsDistinct) {
  std::set<std::string_view> seen;
  for (std::string_view site : kAllSites) {
    // insert reports false in .second for a value already present, so a repeated label fails and
    // is printed.
    EXPECT_TRUE(seen.insert(site).second) << site;
  }
}

TEST(Sites, TaskLabelsNameTheirPackageAndTask) {
  const std::set<std::string_view> kPackages = {"engine", "dp", "vmgw", "probe", "ui", "main"};
  for (std::string_view site : kAllSites) {
    // The only label allowed to lack a package prefix.
    if (site == kSiteUnguarded) continue;
    const std::size_t dot = site.find('.');
    // ASSERT ends the test at the first label without a dot, because the package and task checks
    // below need one.
    ASSERT_NE(dot, std::string_view::npos) << site;
    EXPECT_TRUE(kPackages.contains(site.substr(0, dot))) << site;
    // The task part must not be empty: "ui." has size 3, which equals dot + 1 and fails.
    EXPECT_GT(site.size(), dot + 1) << site;
    EXPECT_EQ(site.find_first_of(" \t\r\n"), std::string_view::npos) << site;
  }
}

}  // namespace
}  // namespace talvex::crash

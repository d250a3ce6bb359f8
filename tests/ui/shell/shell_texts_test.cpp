/*
 * Checks the exit question's wording for zero, negative and positive counts of proxied processes,
 * and that the sidebar's site and shop addresses are http addresses that isExternalAddress
 * accepts.
 */
#include "ui/shell/shell_texts.hpp"

#include <gtest/gtest.h>

#include "ui/ui/open_external.hpp"

namespace talvex::ui {
namespace {

TEST(ExitConfirmText, NamesTheProxiedProcessesWhenThereAreAny) {
  struct Case {
    int processes;
    const char* text;
  };
  // Zero and negative counts share the text that names no processes.
  const Case cases[] = {
      {0, "确定退出 TALVEX？退出后所有代理将停止，代理规则会被清理。"},
      {-1, "确定退出 TALVEX？退出后所有代理将停止，代理规则会被清理。"},
      {1, "确定退出 TALVEX？退出后将结束 1 个正在代理的进程，并停止代理、清理规则。"},
      {2, "确定退出 TALVEX？退出后将结束 2 个正在代理的进程，并停止代理、清理规则。"},
  };
  for (const Case& c : cases) EXPECT_EQ(exitConfirmText(c.processes), c.text) << c.processes;
}

TEST(SidebarLinks, AreHttpAddressesOfTheBuildsHostsThatOpenExternalTakes) {
  EXPECT_TRUE(siteAddress().starts_with("http://")) << siteAddress();
  EXPECT_TRUE(siteAddress().ends_with("/")) << siteAddress();
  EXPECT_TRUE(shopAddress().ends_with("/pay.html")) << shopAddress();
  EXPECT_TRUE(isExternalAddress(siteAddress())) << siteAddress();
  EXPECT_TRUE(isExternalAddress(shopAddress())) << shopAddress();
}

}  // namespace
}  // namespace talvex::ui

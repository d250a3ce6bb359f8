#include "winapi/open_url.hpp"

#include <gtest/gtest.h>

namespace talvex::winapi {
namespace {

TEST(OpenURL, RefusesAnEmptyLinkWithoutAskingTheShell) {
  const contracts::Status opened = OpenURL("");
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().message(), "链接为空");
}

TEST(OpenURL, ReportsTheShellsErrorNumber) {
  // SE_ERR_FNF (2): the shell finds no such file to open.
  const contracts::Status opened = OpenURL("C:\\talvex-no-such-folder\\nothing-here.txt");
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().message(), "无法打开链接（错误码 2）");
}

}  // namespace
}  // namespace talvex::winapi

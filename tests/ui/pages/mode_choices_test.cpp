// The proxy modes' table and labels: four rows in order, and a mode without a row shown by number.
#include "ui/pages/mode_choices.hpp"

#include <gtest/gtest.h>

namespace talvex::ui {
namespace {

using contracts::ProxyMode;

TEST(ModeChoices, RowsAreTheFourModesInOrder) {
  ASSERT_EQ(modeChoices.size(), 4u);
  const ProxyMode order[] = {ProxyMode::kSequential, ProxyMode::kBinding, ProxyMode::kCustom, ProxyMode::kVM};
  for (std::size_t i = 0; i < modeChoices.size(); ++i) EXPECT_EQ(modeChoices[i].mode, order[i]) << i;
  EXPECT_EQ(modeChoices[0].tooltip, "按节点顺序分配，适合模拟器多开");
  EXPECT_EQ(modeChoices[1].tooltip, "按模拟器编号绑定到指定节点");
  EXPECT_EQ(modeChoices[2].tooltip, "只代理指定进程名的程序");
  EXPECT_EQ(modeChoices[3].tooltip, "按虚拟机分配节点（透明网关）");
}

TEST(ModeLabel, NamesEachModeAndNumbersTheRest) {
  struct Case {
    int mode;
    const char* want;
  };
  const Case cases[] = {
      {0, "模拟器顺序分配"}, {1, "模拟器编号绑定"}, {2, "自定义游戏进程"},
      {3, "虚拟机代理模式"}, {4, "4"},              {-1, "-1"},
  };
  for (const Case& c : cases) EXPECT_EQ(modeLabel(static_cast<ProxyMode>(c.mode)), c.want) << c.mode;
}

}  // namespace
}  // namespace talvex::ui

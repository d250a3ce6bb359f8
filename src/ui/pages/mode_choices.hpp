// The proxy modes as the window program names them: the label and tooltip of each mode, in the
// order the settings page lists them; the status page shows the same labels.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "contracts/models.hpp"

namespace talvex::ui {

struct ModeChoice {
  contracts::ProxyMode mode;
  std::string_view label;
  std::string_view tooltip;
};

inline constexpr std::array<ModeChoice, 4> modeChoices{{
    {contracts::ProxyMode::kSequential, "模拟器顺序分配", "按节点顺序分配，适合模拟器多开"},
    {contracts::ProxyMode::kBinding, "模拟器编号绑定", "按模拟器编号绑定到指定节点"},
    {contracts::ProxyMode::kCustom, "自定义游戏进程", "只代理指定进程名的程序"},
    {contracts::ProxyMode::kVM, "虚拟机代理模式", "按虚拟机分配节点（透明网关）"},
}};

// The label of the first row of modeChoices with that mode; else the mode's number in decimal.
std::string modeLabel(contracts::ProxyMode mode);

}  // namespace talvex::ui

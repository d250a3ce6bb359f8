/*
 * Table-driven checks of the node status rules. DescribeNodeStatus turns a NodeRecord's Enabled
 * flag and LastHealth text into a status pair, and the detail functions read health text, pick a
 * failure category by the earliest needle found, and pull a latency in milliseconds. Each row runs
 * under SCOPED_TRACE so a failure names its input.
 */
#include "contracts/nodestatus.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "contracts/detail/node_status_rules.hpp"

namespace talvex::contracts {
namespace {

// In these rows a disabled node always gets the same status, with its trimmed last health as the
// detail, except that the unverified text gives an empty detail. An enabled node takes the probe
// reading.
TEST(DescribeNodeStatus, ShowsDisabledNodesAsStoppedWithTheirLastDetail) {
  struct Case {
    bool enabled;
    const char* health;
    NodeStatus want;
  };
  const Case cases[] = {
      {false, "正常", {"已停用", "正常"}},
      {false, "未验证", {"已停用", ""}},
      {false, "连接超时", {"已停用", "连接超时"}},
      {true, "正常", {"正常", "正常"}},
      {true, "未验证", {"未验证", ""}},
      {true, " 认证失败 ", {"握手失败", "认证失败"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.enabled ? "enabled " : "disabled ") + c.health);
    // NewNodeRecord supplies the defaults, so only Enabled and LastHealth vary between rows.
    NodeRecord node = NewNodeRecord();
    node.Enabled = c.enabled;
    node.LastHealth = c.health;
    EXPECT_EQ(DescribeNodeStatus(node), c.want);
  }
}

// Blank text, including the full-width space U+3000, reads as unverified, and surrounding
// whitespace is trimmed. A latency verdict compares its number with 1000 ms: 850 and 999 stay
// normal, 1000 and 1200 become high. A verdict with no number, or one too large for an int, stays
// high.
TEST(NodeProbeStatus, ReadsTheHealthText) {
  struct Case {
    const char* health;
    NodeStatus want;
  };
  const Case cases[] = {
      {"", {"未验证", ""}},
      {" \u3000", {"未验证", ""}},
      {"未检测", {"未验证", ""}},
      {" 未验证 ", {"未验证", ""}},
      {"正常", {"正常", "正常"}},
      {" 正常\n", {"正常", "正常"}},
      {"延迟较高 850 ms", {"正常", "延迟较高 850 ms"}},
      {"延迟较高 1200ms", {"延迟高", "延迟较高 1200ms"}},
      {"延迟较高（超时）", {"延迟高", "延迟较高（超时）"}},  // no number followed by ms
      {"延迟高", {"延迟高", "延迟高"}},
      {"延迟高 999ms", {"正常", "延迟高 999ms"}},
      {"延迟高 1000ms", {"延迟高", "延迟高 1000ms"}},
      {"延迟高 99999999999ms", {"延迟高", "延迟高 99999999999ms"}},  // too large for an int
      {"延迟 850ms", {"连接失败", "延迟 850ms"}},  // not a latency verdict: no needle either
      {"HTTPS 出网失败: 超时", {"出网失败", "HTTPS 出网失败: 超时"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.health);
    EXPECT_EQ(detail::nodeProbeStatus(c.health), c.want);
  }
}

// Each needle is located in the text and the earliest position wins. A tie at the same position
// goes to the earlier table row. No match, including empty text, gives the default category.
TEST(ClassifyNodeFailure, PicksTheEarliestNeedleAndTheEarlierRowOnTies) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"TLS 握手后证书无效", "出网失败"},
      {"加密方式不支持", "加密不支持"},       // rows 4 and 10 begin together
      {"加密方式错误", "握手失败"},
      {"什么也不是", "连接失败"},
      {"", "连接失败"},
      {"端口不可达", "连接失败"},
      {"连接超时", "连接失败"},
      {"无法连接到节点", "连接失败"},
      {"协议握手失败", "握手失败"},
      {"认证方式不匹配", "握手失败"},
      {"SS 写入失败", "握手失败"},
      {"ss 写入失败", "连接失败"},            // needles are case-sensitive
      {"代理拒绝了请求", "握手失败"},
      {"出网检测未通过", "出网失败"},
      {"证书过期", "出网失败"},
      {"CONNECT 被拒后 TLS 失败", "握手失败"},  // position beats row order
      {"TLS 失败后 CONNECT 被拒", "出网失败"},
      {"节点无法连接：端口不可达", "连接失败"},
      {"出网失败：加密方式不支持", "出网失败"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(detail::classifyNodeFailure(c.text), c.want);
  }
}

// Takes the first run of digits that is followed by optional regex blanks and "ms". Leading zeros
// are dropped, and values above 2147483647 give nullopt instead of wrapping.
TEST(ExtractLatencyMs, TakesTheFirstDigitsFollowedByMs) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> want;
  };
  const Case cases[] = {
      {"850ms", 850},
      {"延迟 850 ms", 850},
      {"850\t\r\n ms", 850},
      {"0850ms", 850},
      {"12 34ms", 34},
      {"12 ms 34ms", 12},
      {"a1b2ms", 2},
      {"2147483647ms", 2147483647},
      {"2147483648ms", std::nullopt},         // too large for an int32
      {"99999999999999999999999999ms", std::nullopt},
      {"12\vms", std::nullopt},               // \v is not a regex blank
      {"1200 毫秒", std::nullopt},
      {"ms 12", std::nullopt},
      {"12m s", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(detail::extractLatencyMs(c.text), c.want);
  }
}

}  // namespace
}  // namespace talvex::contracts

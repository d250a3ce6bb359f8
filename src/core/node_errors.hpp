// The fixed user-facing texts of the node library: why an imported line is refused, why a node
// list cannot be saved, and why an expiry edit is refused. One line each, so every way these
// operations fail is visible here.
#pragma once

#include <string_view>

namespace talvex::core {

// A line of imported node text that is refused (NodeParseError::Message). A Shadowsocks line whose
// method is not spoken carries the method look-up's own message instead.
inline constexpr std::string_view kNodeLineFormat = "格式应为 主机|端口|账号|密码[|到期时间]。";
inline constexpr std::string_view kNodeLineHostPort = "主机或端口无效。";
inline constexpr std::string_view kNodeLineExpiry = "到期时间无效。";
inline constexpr std::string_view kNodeLineDuplicate = "节点重复。";

// NormalizeNodes; %d is the node's place in the list, counting from 1.
inline constexpr std::string_view kNodeAddressInvalidFormat = "第 %d 个节点地址或端口无效。";
inline constexpr std::string_view kNodeDuplicateFormat = "第 %d 个节点重复。";

// ApplyNodeExpiry.
inline constexpr std::string_view kExpiryNoSelection = "请先选择要修改的节点。";
// Filled with the days, the months and the two limits.
inline constexpr std::string_view kExpiryExtendInvalidFormat =
    "延长时间无效：%d 天 %d 个月（必须为正，且不超过 %d 天或 %d 个月）。";
inline constexpr std::string_view kExpiryDateInvalidFormat = "到期日期格式无效：%s（应为 yyyy-MM-dd）。";  // trimmed text
inline constexpr std::string_view kExpiryUnknownModeFormat = "未知的到期日期修改方式：%s";              // lower-cased mode
inline constexpr std::string_view kExpiryNoMatch = "所选节点不存在，可能已被删除。";

}  // namespace talvex::core

// The short status and the detail text that the nodes page shows for a node's last test.
#pragma once

#include <string>
#include <string_view>

#include "contracts/models.hpp"

namespace talvex::contracts {

inline constexpr std::string_view kNodeStatusUntested = "未验证";
inline constexpr std::string_view kNodeStatusOK = "正常";
inline constexpr std::string_view kNodeStatusHighLatency = "延迟高";
inline constexpr std::string_view kNodeStatusDisabled = "已停用";
// The failure classes a test result falls into.
inline constexpr std::string_view kNodeFailureConnect = "连接失败";
inline constexpr std::string_view kNodeFailureCipher = "加密不支持";
inline constexpr std::string_view kNodeFailureHandshake = "握手失败";
inline constexpr std::string_view kNodeFailureEgress = "出网失败";

struct NodeStatus {
  std::string Short;   // one of the kNodeStatus or kNodeFailure texts above
  std::string Detail;  // the trimmed health text; empty for an untested node

  friend bool operator==(const NodeStatus&, const NodeStatus&) = default;
};

// The status of `node` from its last health text; a disabled node shows "已停用" with the detail
// of its last test.
NodeStatus DescribeNodeStatus(const NodeRecord& node);

}  // namespace talvex::contracts

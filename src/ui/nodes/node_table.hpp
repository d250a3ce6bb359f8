// The node table as plain values: its columns, each cell's text and colours, the search and the
// filter over the library, and the signature that tells whether the shown rows changed. The nodes
// page (win/nodes_page) hands these to the toolkit's table, so every rule is tested everywhere.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/dateonly.hpp"
#include "contracts/models.hpp"
#include "uikit/row_model.hpp"

namespace talvex::ui {

struct nodeColumn {
  std::string_view title;
  int width = 0;  // 96-DPI units
};

inline constexpr int kNodeColumnCount = 11;
// Column 0 carries the row's check box; column 10 the expiry date.
inline constexpr std::array<nodeColumn, kNodeColumnCount> kNodeColumns{{
    {"", 34},
    {"ID", 48},
    {"节点地址", 172},
    {"账号", 100},
    {"密码", 100},
    {"地区", 90},
    {"延迟", 78},
    {"状态", 84},
    {"模拟器编号", 88},
    {"MAC 地址", 100},
    {"到期时间", 96},
}};
inline constexpr int kExpiryColumn = 10;

// The filter box's items, in the order of their index.
inline constexpr std::array<std::string_view, 4> kNodeFilterItems{"全部节点", "仅异常", "已停用", "将到期"};
inline constexpr int kFilterAll = 0;
inline constexpr int kFilterAbnormal = 1;
inline constexpr int kFilterDisabled = 2;
inline constexpr int kFilterExpiring = 3;

// The text of `column` for `node`; the empty text for another column.
std::string nodeCellText(const contracts::NodeRecord& node, int column);

// True when the node has an expiry date no later than two days after `today` (expired included).
bool expirySoon(const std::optional<contracts::DateOnly>& expiry, const contracts::DateOnly& today);

// The nodes that contain the trimmed search text (any case) in host, user name, region, MAC
// address or method, and pass filter item `filterIndex` for `today`, in list order.
std::vector<contracts::NodeRecord> filterNodeList(const std::vector<contracts::NodeRecord>& nodes,
                                                  std::string_view search, int filterIndex,
                                                  const contracts::DateOnly& today);

// One line per node of every shown field: equal signatures mean the table shows the same rows.
std::string rowsSignature(const std::vector<contracts::NodeRecord>& nodes);

// The cell's colours: none in high contrast; the danger colour for an expiry soon, the disabled
// colour over a disabled node's row.
uikit::CellColours nodeCellColours(const contracts::NodeRecord& node, int column, const contracts::DateOnly& today,
                                   bool highContrast);

// The header check's state for the shown rows: clear when none is enabled (or none is shown),
// ticked when all are, mixed otherwise.
int selectionState(const std::vector<contracts::NodeRecord>& shown);

}  // namespace talvex::ui

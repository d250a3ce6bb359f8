// The fixed texts of the region package: the answer when a region cannot be told, and every way a
// database file can fail to load or to answer. One line each, so every outcome is visible here.
#pragma once

#include <string_view>

namespace talvex::region {

// The answer of every lookup that finds nothing, and of every lookup without a database.
inline constexpr std::string_view kUnknownRegion = "未知地区";

// LoadBytes.
inline constexpr std::string_view kErrTooSmall = "IP 地区库过小";
inline constexpr std::string_view kErrMetadataInvalid = "IP 地区库元数据无效";
inline constexpr std::string_view kErrMetadataUnreadable = "IP 地区库元数据无法解析";
inline constexpr std::string_view kErrSizeMismatch = "IP 地区库大小校验失败";
inline constexpr std::string_view kErrNodeOutOfRange = "IP 地区库节点越界";

// Reading a record during a lookup; the lookup answers kUnknownRegion instead.
inline constexpr std::string_view kErrRecordOutOfRange = "IP 地区库记录越界";
inline constexpr std::string_view kErrRecordDamaged = "IP 地区库记录损坏";

}  // namespace talvex::region

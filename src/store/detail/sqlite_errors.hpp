// The fixed texts with which the legacy database reader fails, one line each, so every way a legacy
// file can be refused is visible here. None of them stops the program: the migration takes a database
// that does not read as absent.
#pragma once

#include <string_view>

namespace talvex::store::detail {

// Opening: shorter than the 100-byte header, or the header string is wrong.
inline constexpr std::string_view kSqliteNotDatabase = "不是有效的 SQLite 数据库";
// Opening: the page-size field (%d) is neither 1 nor a power of two from 512 up.
inline constexpr std::string_view kSqliteBadPageSizeFormat = "无效的 SQLite 页大小: %d";

// Page access: page number 0 (or below); a page that starts at or past the end of the file.
inline constexpr std::string_view kSqliteBadPageNumberFormat = "页号无效: %d";
inline constexpr std::string_view kSqlitePageOutOfRangeFormat = "页号越界: %d";

inline constexpr std::string_view kSqliteTableNotFoundFormat = "未找到表 %s";

// B-tree pages. The header message names the page; for page 1 it reads "SQLite 页 1 头部缺失".
inline constexpr std::string_view kSqliteHeaderMissingFormat = "SQLite 页 %d 头部缺失";
inline constexpr std::string_view kSqliteUnsupportedPageTypeFormat = "不支持的 b-tree 页类型: %d";
inline constexpr std::string_view kSqliteCellPointerOutOfRange = "SQLite 单元指针越界";
inline constexpr std::string_view kSqliteInteriorCellOutOfRange = "SQLite 内部单元越界";
inline constexpr std::string_view kSqliteCellOffsetOutOfRange = "SQLite 单元偏移越界";
// A page reached a second time in one traversal (as a b-tree page or an overflow page): a cycle or
// two owners of one page, either way a damaged file that must not be read without end.
inline constexpr std::string_view kSqlitePageRevisitedFormat = "SQLite 页 %d 被重复引用";
// The cells of one leaf page claim more local payload than the page holds: they overlap.
inline constexpr std::string_view kSqliteCellsOverlapFormat = "SQLite 页 %d 的单元互相重叠";

// Payloads and overflow chains.
inline constexpr std::string_view kSqliteBadPayloadSizeFormat = "SQLite 载荷大小无效: %d";
inline constexpr std::string_view kSqlitePayloadOutOfRange = "SQLite 载荷越界";
inline constexpr std::string_view kSqliteOverflowPointerMissing = "SQLite 溢出页指针缺失";
inline constexpr std::string_view kSqliteOverflowChainEnded = "SQLite 溢出页链提前结束";
inline constexpr std::string_view kSqliteOverflowPageShort = "SQLite 溢出页过短";

// Records.
inline constexpr std::string_view kSqliteBadRecordHeader = "SQLite 记录头无效";
inline constexpr std::string_view kSqliteBadSerialType = "SQLite 序列类型无效";
inline constexpr std::string_view kSqliteColumnOutOfRange = "SQLite 列数据越界";
inline constexpr std::string_view kSqliteIllegalSerialTypeFormat = "非法序列类型: %d";

}  // namespace talvex::store::detail

// The import dialog's model: what the clipboard prefills, reading a node file, and the accept step
// that parses the text against the library and reports the skipped lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/models.hpp"
#include "contracts/result.hpp"
#include "core/node_parser.hpp"
#include "ui/dialogs/form_notice.hpp"

namespace talvex::ui {

inline constexpr std::string_view kImportDialogTitle = "批量导入节点";
inline constexpr std::string_view kImportSocksForm = "tq7:主机|端口|账号|密码|到期时间";
inline constexpr std::string_view kImportShadowsocksForm = "ss:主机|端口|Shadowsocks|加密方式|密码|到期时间";
inline constexpr std::string_view kImportFileButton = "从文件导入…";
inline constexpr std::string_view kImportFileHint = "txt / csv，UTF-8";
inline constexpr std::string_view kImportStartText = "开始导入";
inline constexpr std::string_view kImportFileTitle = "选择节点文件";
inline constexpr std::string_view kImportFileFilter = "节点文本 (*.txt;*.csv)|*.txt;*.csv|所有文件 (*.*)|*.*";

inline constexpr std::string_view kImportReadFailedPrefix = "读取文件失败：";
inline constexpr std::string_view kImportFileTooLarge = "文件超过 16 MiB";
inline constexpr std::string_view kImportFileNotUtf8 = "文件不是 UTF-8 编码（请另存为 UTF-8）";
inline constexpr std::string_view kImportSkippedPrefix = "以下行无法解析，已跳过：";
inline constexpr std::string_view kImportNothingPrefix = "没有可导入的节点：\n";
inline constexpr std::string_view kImportNothing = "没有可导入的节点。";

// The most text a file or the clipboard may bring: far above any real node list, and small enough
// that a wrongly chosen file of gigabytes cannot exhaust the memory.
inline constexpr std::size_t kImportTextLimit = std::size_t{16} * 1024 * 1024;

// The edit's starting text: the clipboard's text without surrounding white space when it holds "|"
// or "ss://" and is within kImportTextLimit; otherwise empty.
std::string importPrefill(const std::optional<std::string>& clipboard);

// A file's bytes as the edit's text: a leading UTF-8 byte-order mark is cut (only from a file longer
// than two bytes), and the rest must be UTF-8 within kImportTextLimit. Fails with
// "读取文件失败：" followed by why.
contracts::Result<std::string> nodeFileText(std::string bytes);
// Reads the file at `path` (UTF-8) for the edit; a file over the limit is refused before it is read.
contracts::Result<std::string> readNodeFile(std::string_view path);

// `text` with every line end (LF, CR LF, a lone CR) written CR LF, as a multi-line edit needs them
// to show the lines; the reader takes all three alike.
std::string multiLineEditText(std::string_view text);

// One line per error, "第 <line> 行：<message>", for the first `limit` errors, then
// "…… 其余 <rest> 行略" when there are more; joined with LF.
std::string joinParseErrors(std::span<const core::NodeParseError> errors, std::size_t limit);

// What "开始导入" made of the text.
struct importOutcome {
  bool accepted = false;                    // at least one node: the dialog closes with them
  std::vector<contracts::NodeRecord> nodes;
  std::int32_t skipped = 0;                 // refused lines when accepted
  formNotice notice;
};
importOutcome acceptImport(std::string_view text, std::span<const contracts::NodeRecord> existing);

}  // namespace talvex::ui

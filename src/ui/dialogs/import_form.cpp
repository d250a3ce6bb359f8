// The import dialog's model.
#include "ui/dialogs/import_form.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "contracts/text.hpp"
#include "contracts/utf8_path.hpp"
#include "platform/files.hpp"

namespace talvex::ui {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

contracts::Error readFailed(std::string_view why) {
  return contracts::Error(std::string(kImportReadFailedPrefix) + std::string(why));
}

// An empty string counts as UTF-8, so an empty file passes.
bool isUtf8(std::string_view text) {
  while (!text.empty()) {
    const contracts::DecodedRune rune = contracts::DecodeRune(text);
    // A real U+FFFD takes three bytes; one byte of it means the decoder met a bad sequence.
    if (rune.rune == 0xFFFD && rune.size == 1) return false;
    text.remove_prefix(rune.size);
  }
  return true;
}

}  // namespace

std::string importPrefill(const std::optional<std::string>& clipboard) {
  // The limit is checked on the untrimmed text. Worked examples: "  a|b  " gives "a|b", while
  // "hello" gives an empty edit.
  if (!clipboard || clipboard->size() > kImportTextLimit) return {};
  const std::string_view text = contracts::TrimSpace(*clipboard);
  if (text.find('|') == std::string_view::npos && text.find("ss://") == std::string_view::npos) return {};
  return std::string(text);
}

contracts::Result<std::string> nodeFileText(std::string bytes) {
  // The limit applies to the raw bytes, byte-order mark included. It is checked again here because
  // the file may have grown after readNodeFile measured it.
  if (bytes.size() > kImportTextLimit) return readFailed(kImportFileTooLarge);
  if (bytes.size() > 2 && bytes.starts_with(kUtf8Bom)) bytes.erase(0, kUtf8Bom.size());
  if (!isUtf8(bytes)) return readFailed(kImportFileNotUtf8);
  return bytes;
}

contracts::Result<std::string> readNodeFile(std::string_view path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(contracts::Utf8ToPath(path), ec);
  // Without a size the read below says why the file cannot be had.
  if (!ec && size > kImportTextLimit) return readFailed(kImportFileTooLarge);
  contracts::Result<std::string> bytes = platform::ReadFile(path);
  // The read's own message follows the "读取文件失败：" prefix.
  if (!bytes) return readFailed(bytes.error().message());
  return nodeFileText(std::move(bytes).value());
}

std::string multiLineEditText(std::string_view text) {
  std::string out;
  // One extra byte per 16 is a guess for the CRs added before LFs.
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      // An LF right after a CR is consumed, so CR LF yields one line end. Worked example:
      // "a\nb\r\nc\rd" becomes "a\r\nb\r\nc\r\nd".
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

std::string joinParseErrors(std::span<const core::NodeParseError> errors, std::size_t limit) {
  std::string text;
  const std::size_t shown = std::min(errors.size(), limit);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) text += '\n';
    text += "第 " + std::to_string(errors[i].LineNumber) + " 行：" + errors[i].Message;
  }
  if (errors.size() > limit) {
    // With no lines shown (a limit of 0) the summary stands alone without a leading LF. Worked
    // example: 12 errors with limit 10 give ten lines and "…… 其余 2 行略".
    if (!text.empty()) text += '\n';
    text += "…… 其余 " + std::to_string(errors.size() - limit) + " 行略";
  }
  return text;
}

importOutcome acceptImport(std::string_view text, std::span<const contracts::NodeRecord> existing) {
  core::ParsedNodes parsed = core::ParseMany(text, existing);
  importOutcome outcome;
  // Any parsed node accepts the import. The refused lines become the skip count and an info toast
  // listing at most 10 of them.
  if (!parsed.Nodes.empty()) {
    outcome.accepted = true;
    outcome.nodes = std::move(parsed.Nodes);
    outcome.skipped = static_cast<std::int32_t>(parsed.Errors.size());
    if (!parsed.Errors.empty()) {
      outcome.notice = {noticeKind::info, std::string(kImportSkippedPrefix) + joinParseErrors(parsed.Errors, 10)};
    }
    return outcome;
  }
  // Nothing parsed: an error toast lists the first 8 errors, or says only kImportNothing when the
  // parser reported no errors either.
  outcome.notice.kind = noticeKind::error;
  outcome.notice.text = parsed.Errors.empty()
                            ? std::string(kImportNothing)
                            : std::string(kImportNothingPrefix) + joinParseErrors(parsed.Errors, 8);
  return outcome;
}

}  // namespace talvex::ui

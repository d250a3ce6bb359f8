// Quoting of Explorer's arguments.
#include "applog/detail/explorer_command.hpp"

#include "applog/errors.hpp"
#include "contracts/format.hpp"

namespace talvex::applog::detail {

namespace {

bool quotable(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

// The command-line rule that Explorer and CommandLineToArgvW share: backslashes are literal except
// before a quote, so only the run at the very end needs doubling.
std::string quoted(std::string_view text) {
  std::size_t trailing = 0;
  while (trailing < text.size() && text[text.size() - 1 - trailing] == '\\') ++trailing;
  std::string out = "\"";
  out.append(text).append(trailing, '\\').append("\"");
  return out;
}

}  // namespace

contracts::Result<std::string> explorerCommandLine(std::string_view explorerPath, ExplorerView view,
                                                   std::string_view path) {
  if (!quotable(explorerPath)) return contracts::Error(contracts::Format(kUnsafeExplorerPathFormat, explorerPath));
  if (!quotable(path)) return contracts::Error(contracts::Format(kUnsafeLogPathFormat, path));
  std::string line = quoted(explorerPath);
  line.append(view == ExplorerView::kSelectFile ? " /select," : " ");
  line.append(quoted(path));
  return line;
}

}  // namespace talvex::applog::detail

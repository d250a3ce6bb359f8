// Window matching by owner, visibility, title and hint.
#include "winapi/detail/window_match.hpp"

#include "contracts/text.hpp"

namespace talvex::winapi::detail {

namespace {

// Each pass starts an empty WindowMatch and keeps every accepted window in enumeration order.
std::vector<std::uintptr_t> pass(std::span<const WindowRow> windows, std::uint32_t pid, const std::string& hint) {
  WindowMatch match{pid, hint, {}};
  for (const WindowRow& row : windows) match.consider(row);
  return std::move(match.hwnds);
}

}  // namespace

void WindowMatch::consider(const WindowRow& row) {
  if (pid != 0 && row.ownerPid != pid) return;
  if (!row.visible || row.title.empty()) return;
  // The hint is already lower case, so only the title is folded; an empty hint accepts any visible
  // titled window.
  if (!hint.empty() && contracts::ToLowerASCII(row.title).find(hint) == std::string::npos) return;
  hwnds.push_back(row.hwnd);
}

std::optional<std::uintptr_t> findProcessWindow(std::span<const WindowRow> windows, std::uint32_t pid,
                                                std::string_view hint) {
  const std::string lowered = contracts::ToLowerASCII(contracts::TrimSpace(hint));
  std::vector<std::uintptr_t> found = pass(windows, pid, lowered);
  // The all-process pass runs only when the pid pass found nothing and both pid and hint are set,
  // since without a hint it would accept any visible titled window. With pid 0 and no hint, the
  // single pass returns the first visible titled window.
  if (found.empty() && pid != 0 && !lowered.empty()) found = pass(windows, 0, lowered);
  if (found.empty()) return std::nullopt;
  return found.front();
}

}  // namespace talvex::winapi::detail

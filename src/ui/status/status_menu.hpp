// The status list's context menu and what its entries do, over the row captured when the menu was
// opened: the tick runs inside the menu and the confirmation box, and a reset may put another
// process at the row's index, so nothing reads the table again once the menu is up. Processes are
// ended by identity, so an ID handed to another process meanwhile ends nothing. Portable.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/status/status_rows.hpp"
#include "ui/ui/exit_plan.hpp"

namespace talvex::ui {

struct StatusMenuState {
  bool expandEnabled = false;
  std::string_view expandTitle;  // "展开子进程" or "折叠子进程"
  bool closeEnabled = true;      // off on this program's own row
};

StatusMenuState statusMenuState(const std::optional<StatusRow>& row, std::int32_t ownProcessId);

// What "关闭进程" does with the captured row before anything is ended.
struct CloseStep {
  enum class Kind { Nothing, VMToast, Confirm };
  Kind kind = Kind::Nothing;
  std::string question;  // for Confirm
};
CloseStep closeStepFor(const std::optional<StatusRow>& row, std::int32_t ownProcessId);

// After the confirmation: ends the row's process tree through `endTree` by its identity; the error
// toast's text when nothing was ended.
std::optional<std::string_view> endRowTree(const StatusRow& row, std::int32_t ownProcessId, const TreeEnder& endTree);

// Brings the row's window forward (process ID, name; false when no window came forward); the
// error toast's text when none did. Nothing for no row.
using WindowShower = std::function<bool(std::uint32_t processId, std::string_view name)>;
std::optional<std::string_view> showRowWindow(const std::optional<StatusRow>& row, const WindowShower& show);

}  // namespace talvex::ui

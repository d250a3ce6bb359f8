/*
 * Decides, from the row copied when the context menu opened, which menu entries are enabled, what
 * closing that row leads to, and what ending its tree or showing its window reports. The platform
 * calls come in as callbacks. closeStepFor settles whether a confirmation is asked, and endRowTree
 * checks the same guards again before anything is ended.
 */
#include "ui/status/status_menu.hpp"

#include "ui/status/status_texts.hpp"

namespace talvex::ui {

StatusMenuState statusMenuState(const std::optional<StatusRow>& row, std::int32_t ownProcessId) {
  StatusMenuState state;
  state.expandTitle = kMenuExpand;
  // With no row, or a row without children, the expand entry stays disabled and keeps the expand
  // title.
  if (row && row->HasKids) {
    state.expandEnabled = true;
    state.expandTitle = row->Expanded ? kMenuCollapse : kMenuExpand;
  }
  // A custom process list may name this program; ending it from its own window is never meant.
  state.closeEnabled = !(row && !row->IsVM && row->Process.ProcessID == ownProcessId);
  return state;
}

CloseStep closeStepFor(const std::optional<StatusRow>& row, std::int32_t ownProcessId) {
  CloseStep step;
  if (!row) return step;
  if (row->IsVM) {
    step.kind = CloseStep::Kind::VMToast;
    return step;
  }
  // An ID of zero or below, or this program's own ID, leaves the step at Nothing, so no question
  // is asked.
  if (row->Process.ProcessID <= 0 || row->Process.ProcessID == ownProcessId) return step;
  step.kind = CloseStep::Kind::Confirm;
  step.question = std::string(kCloseTextOpen) + row->ProcessName + std::string(kCloseTextPid) +
                  std::to_string(row->Process.ProcessID) + std::string(kCloseTextEnd);
  return step;
}

std::optional<std::string_view> endRowTree(const StatusRow& row, std::int32_t ownProcessId, const TreeEnder& endTree) {
  if (row.IsVM || row.Process.ProcessID <= 0 || row.Process.ProcessID == ownProcessId) return std::nullopt;
  // A result above zero counts as ended. Zero or below gives the already-exited toast.
  if (endTree(row.Process) > 0) return std::nullopt;
  return kAlreadyExitedToast;
}

std::optional<std::string_view> showRowWindow(const std::optional<StatusRow>& row, const WindowShower& show) {
  if (!row) return std::nullopt;
  if (row->Process.ProcessID <= 0) return kNoWindowToast;
  // The cast is lossless because the ID was checked above zero just before.
  if (!show(static_cast<std::uint32_t>(row->Process.ProcessID), row->ProcessName)) return kNoWindowToast;
  return std::nullopt;
}

}  // namespace talvex::ui

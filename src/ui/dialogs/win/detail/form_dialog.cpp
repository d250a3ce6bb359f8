/*
 * Opens the owned dialog that a form dialog starts from. It titles the dialog, sets the UI text
 * font at the given point size, applies the design size as either the fixed or the minimum size,
 * and then sizes the dialog to it. If the dialog cannot be made, it toasts the reason on the owner
 * and returns null, so the caller simply returns.
 */
#include "ui/dialogs/win/detail/form_dialog.hpp"

#include <string>
#include <utility>

#include "ui/dialogs/form_notice.hpp"
#include "ui/theme/looks.hpp"
#include "ui/toast/win/toast.hpp"

namespace talvex::ui::detail {

std::unique_ptr<OwnedDialog> newFormDialog(uikit::Window& owner, std::string_view title, int fontPoints,
                                           uikit::Size size, formSizing sizing) {
  auto made = newOwnedDialog(&owner);
  if (!made) {
    notifyErr(owner, std::string(kDialogCreateFailed) + made.error().message());
    return nullptr;
  }
  std::unique_ptr<OwnedDialog> dialog = std::move(made).value();
  dialog->setTitle(title);
  dialog->setFont(uiTextFont(fontPoints, false));
  if (sizing == formSizing::fixed) {
    dialog->setFixedSize(size);
  } else {
    dialog->setMinimumSize(size);
  }
  sizeDialog(*dialog, size);
  return dialog;
}

}  // namespace talvex::ui::detail

/*
 * Wraps the toolkit dialog so that its start event, hooked in the constructor, centres it on its
 * owner and then runs a copy of the added start handlers in order. newOwnedDialog turns a thrown
 * contracts::Error into a result. Two helpers centre and size dialogs in screen pixels.
 */
#include "ui/dialogs/win/owned_dialog.hpp"

#include "contracts/error.hpp"
#include "uikit/dpi.hpp"

namespace talvex::ui {

OwnedDialog::OwnedDialog(uikit::Window* owner) : Dialog(owner), owner_(owner) {
  setStartHandler([this] { started(); });
}

void OwnedDialog::started() {
  if (owner_ != nullptr) centerDialogOnOwner(*this, *owner_);
  // A handler may add another; the copy keeps this start's list.
  const std::vector<std::function<void()>> handlers = startHandlers_;
  for (const auto& handler : handlers) handler();
}

contracts::Result<std::unique_ptr<OwnedDialog>> newOwnedDialog(uikit::Window* owner) {
  try {
    return std::make_unique<OwnedDialog>(owner);
  } catch (const contracts::Error& error) {
    return error;
  }
}

void centerDialogOnOwner(uikit::Widget& dialog, const uikit::Widget& owner) {
  if (dialog.handle() == nullptr || owner.handle() == nullptr) return;
  // Both are top-level windows: their bounds are on the screen.
  const uikit::Rect around = owner.bounds();
  uikit::Rect placed = dialog.bounds();
  // Example: owner x = 100 and width 800 with a dialog 301 wide give 100 + 499 / 2 = 349.
  placed.x = around.x + (around.width - placed.width) / 2;
  placed.y = around.y + (around.height - placed.height) / 2;
  dialog.setBounds(placed);
}

void sizeDialog(uikit::Widget& dialog, uikit::Size units) {
  const int dpi = dialog.dpi();
  dialog.setBounds({0, 0, uikit::ScaleForDpi(units.width, dpi), uikit::ScaleForDpi(units.height, dpi)});
}

}  // namespace talvex::ui

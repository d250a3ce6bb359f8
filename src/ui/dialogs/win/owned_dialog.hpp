// Owned dialogs: the toolkit's modal dialog (sizing frame) owned by a window of the program and
// centred on it each time it is shown. The caller owns the dialog and disposes of it; the owner must
// outlive it. Window thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "contracts/result.hpp"
#include "uikit/geometry.hpp"
#include "uikit/win/dialog.hpp"
#include "uikit/win/widget.hpp"
#include "uikit/win/window.hpp"

namespace talvex::ui {

// A uikit::Dialog whose start event centres it on its owner and then runs the handlers added with
// addStartHandler, in order. setStartHandler of the base would replace the centring: use
// addStartHandler instead.
class OwnedDialog : public uikit::Dialog {
 public:
  // `owner` may be null (no centring). Throws contracts::Error.
  explicit OwnedDialog(uikit::Window* owner);

  uikit::Window* owner() const { return owner_; }
  void addStartHandler(std::function<void()> handler) { startHandlers_.push_back(std::move(handler)); }

 private:
  void started();

  uikit::Window* owner_;
  std::vector<std::function<void()>> startHandlers_;
};

// The dialog, hidden until run(), or the error that prevented its window.
contracts::Result<std::unique_ptr<OwnedDialog>> newOwnedDialog(uikit::Window* owner);

// Moves `dialog` so that its outer bounds are centred on `owner`'s, keeping its size (whole pixels,
// the fraction dropped); nothing unless both have windows.
void centerDialogOnOwner(uikit::Widget& dialog, const uikit::Widget& owner);

// Gives `dialog` the outer size `units` (96-DPI units at its DPI): its fixed or minimum size only
// bounds the size, and its window is made larger. The place is left to the start's centring.
void sizeDialog(uikit::Widget& dialog, uikit::Size units);

}  // namespace talvex::ui

// The expiry dialog: sets, clears or extends the expiry dates of the chosen nodes. The view binds the
// toolkit's widgets to the expiry form (ui/dialogs/expiry_form.hpp), which works the change out on a
// copy; the nodes page applies the plan it returns. Modal, window thread only.
#pragma once

#include <functional>
#include <optional>
#include <span>

#include "contracts/models.hpp"
#include "ui/dialogs/expiry_form.hpp"

namespace talvex::uikit {
class CheckBox;
class ComboBox;
class DateEdit;
class Dialog;
class NumberEdit;
class RadioButton;
class Widget;
class Window;
}  // namespace talvex::uikit

namespace talvex::ui {

// The plan when the user confirmed it (or nothing would change), else none.
std::optional<expiryPlan> showExpiryDialog(uikit::Window& owner, std::span<const contracts::NodeRecord> nodes);

// The dialog's widgets, for tests; one that could not be made is null.
struct expiryDialogParts {
  uikit::Dialog* dialog = nullptr;
  uikit::RadioButton* set = nullptr;
  uikit::DateEdit* date = nullptr;
  uikit::CheckBox* clear = nullptr;
  uikit::RadioButton* extend = nullptr;
  uikit::NumberEdit* count = nullptr;
  uikit::ComboBox* unit = nullptr;
  uikit::Widget* cancel = nullptr;
  uikit::Widget* ok = nullptr;
};
// Called with the widgets of each expiry dialog just before it runs; an empty function stops it.
void SetExpiryDialogObserverForTest(std::function<void(const expiryDialogParts&)> observer);

}  // namespace talvex::ui

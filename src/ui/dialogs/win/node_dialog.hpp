// The node dialog: adds one SOCKS5 or Shadowsocks node to the library or edits one. The view binds
// the toolkit's widgets to the node form (ui/dialogs/node_form.hpp), which does the checks. Modal,
// window thread only.
#pragma once

#include <functional>
#include <optional>

#include "contracts/models.hpp"

namespace talvex::uikit {
class CheckBox;
class ComboBox;
class DateEdit;
class Dialog;
class Edit;
class NumberEdit;
class PushButton;
class Window;
}  // namespace talvex::uikit

namespace talvex::ui {

// The node the user saved, or none when the dialog was cancelled or could not be made (an error
// toast on `owner` then says why). `node` none: a new node.
std::optional<contracts::NodeRecord> showNodeDialog(uikit::Window& owner, const std::optional<contracts::NodeRecord>& node);

// The dialog's widgets, for tests; one that could not be made is null.
struct nodeDialogParts {
  uikit::Dialog* dialog = nullptr;
  uikit::Edit* host = nullptr;
  uikit::ComboBox* protocol = nullptr;
  uikit::NumberEdit* port = nullptr;
  uikit::Edit* username = nullptr;
  uikit::Edit* password = nullptr;
  uikit::ComboBox* method = nullptr;
  uikit::Edit* region = nullptr;
  uikit::CheckBox* expires = nullptr;
  uikit::DateEdit* expiry = nullptr;
  uikit::Edit* simulatorNumbers = nullptr;
  uikit::Edit* mac = nullptr;
  uikit::PushButton* regenerate = nullptr;
  uikit::CheckBox* enabled = nullptr;
  uikit::PushButton* save = nullptr;
  uikit::PushButton* cancel = nullptr;
};
// Called with the widgets of each node dialog just before it runs; an empty function stops it.
void SetNodeDialogObserverForTest(std::function<void(const nodeDialogParts&)> observer);

}  // namespace talvex::ui

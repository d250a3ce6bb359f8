// The import dialog: many nodes at once as text, typed, pasted from the clipboard or read from a
// file, parsed against the library by the import model (ui/dialogs/import_form.hpp). Modal, window
// thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "contracts/models.hpp"

namespace talvex::uikit {
class Dialog;
class Edit;
class PushButton;
class Widget;
class Window;
}  // namespace talvex::uikit

namespace talvex::ui {

struct importDialogResult {
  std::vector<contracts::NodeRecord> nodes;  // at least one when accepted
  std::int32_t skipped = 0;                  // the lines refused beside them
  bool accepted = false;
};

importDialogResult showImportDialog(uikit::Window& owner, std::span<const contracts::NodeRecord> library);

// The dialog's widgets, for tests; one that could not be made is null.
struct importDialogParts {
  uikit::Dialog* dialog = nullptr;
  uikit::Edit* text = nullptr;
  uikit::Widget* fileButton = nullptr;
  uikit::PushButton* start = nullptr;
  uikit::PushButton* cancel = nullptr;
};
// Called with the widgets of each import dialog just before it runs; an empty function stops it.
void SetImportDialogObserverForTest(std::function<void(const importDialogParts&)> observer);
// Stands in for the open-file dialog ("从文件导入…"): the chosen file, or none for a cancel. An
// empty function brings the system's dialog back.
void SetImportFileChooserForTest(std::function<std::optional<std::string>(const uikit::Widget& owner)> chooser);

}  // namespace talvex::ui

// The import dialog's view.
#include "ui/dialogs/win/import_dialog.hpp"

#include <windows.h>

#include <commctrl.h>

#include <memory>
#include <string>
#include <utility>

#include "ui/dialogs/import_form.hpp"
#include "ui/dialogs/win/detail/form_dialog.hpp"
#include "ui/dialogs/win/detail/form_widgets.hpp"
#include "ui/dialogs/win/dialog_buttons.hpp"
#include "ui/dialogs/win/owned_dialog.hpp"
#include "ui/pages/win/page_kit.hpp"
#include "ui/theme/looks.hpp"
#include "ui/theme/win/ui_button.hpp"
#include "ui/toast/win/toast.hpp"
#include "uikit/win/clipboard.hpp"
#include "uikit/win/dialog.hpp"
#include "uikit/win/edit.hpp"
#include "uikit/win/label.hpp"
#include "uikit/win/open_file_dialog.hpp"

namespace talvex::ui {
namespace {

using uikit::BoxLayout;
using uikit::Orientation;

// The grey for the two format lines above the edit.
constexpr uikit::Colour kImportFormColour{110, 118, 129};

std::function<void(const importDialogParts&)>& importDialogObserver() {
  // A process-wide test hook, empty until SetImportDialogObserverForTest sets it.
  static std::function<void(const importDialogParts&)> observer;
  return observer;
}

std::function<std::optional<std::string>(const uikit::Widget&)>& importFileChooser() {
  // When set, this chooser replaces the system open-file dialog.
  static std::function<std::optional<std::string>(const uikit::Widget&)> chooser;
  return chooser;
}

std::optional<std::string> chooseNodeFile(const uikit::Widget& owner) {
  if (importFileChooser()) return importFileChooser()(owner);
  // The open-file dialog gets the import title, the node-file filter, and filter index 1.
  const uikit::OpenFileDialog chooser{std::string(kImportFileTitle), std::string(kImportFileFilter), 1, {}};
  return chooser.show(&owner);
}

void dropIconsOf(HWND window) {
  // WM_SETICON message: a null icon removes it.
  SendMessageW(window, WM_SETICON, ICON_SMALL, 0);
  // Both the small and the big icon are removed.
  SendMessageW(window, WM_SETICON, ICON_BIG, 0);
}

constexpr UINT_PTR kImportIconSubclassId = 0x1D07;

// Each message goes on to DefSubclassProc. A position change that moved or resized the window
// drops the icons again, and WM_NCDESTROY, the last message the window gets, removes the subclass.
LRESULT CALLBACK importIconProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  if (message == WM_WINDOWPOSCHANGED) {
    const auto* place = reinterpret_cast<const WINDOWPOS*>(lParam);
    // The icons are dropped when either SWP_NOSIZE or SWP_NOMOVE is clear, that is, when the size
    // or the position changed.
    if ((place->flags & SWP_NOSIZE) == 0 || (place->flags & SWP_NOMOVE) == 0) dropIconsOf(window);
  } else if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(window, importIconProcedure, kImportIconSubclassId);
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

// The dialog keeps no icons in its caption, whatever its class brings: removed now and after every
// change of its bounds.
void dropDialogIcons(uikit::Dialog& dialog) {
  // A dialog without a window handle has no caption to clean.
  if (dialog.handle() == nullptr) return;
  dropIconsOf(dialog.handle());
  // SetWindowSubclass function (commctrl.h).
  SetWindowSubclass(dialog.handle(), importIconProcedure, kImportIconSubclassId, 0);
}

}  // namespace

void SetImportDialogObserverForTest(std::function<void(const importDialogParts&)> observer) {
  importDialogObserver() = std::move(observer);
}

void SetImportFileChooserForTest(std::function<std::optional<std::string>(const uikit::Widget& owner)> chooser) {
  importFileChooser() = std::move(chooser);
}

// The default result, which is not accepted, comes back when the dialog cannot be made, is
// cancelled, or imports no nodes.
importDialogResult showImportDialog(uikit::Window& owner, std::span<const contracts::NodeRecord> library) {
  const std::unique_ptr<OwnedDialog> made =
      detail::newFormDialog(owner, kImportDialogTitle, 9, {900, 515}, detail::formSizing::minimum);
  if (made == nullptr) return {};
  OwnedDialog& dialog = *made;
  importDialogParts parts{.dialog = &dialog};
  dialog.setLayout(BoxLayout(Orientation::Vertical).setMargins({20, 14, 20, 14}).setSpacing(8));
  dialog.suspendLayout();

  for (std::string_view form : {kImportSocksForm, kImportShadowsocksForm}) {
    if (auto* label = detail::tryAdd<uikit::Label>(&dialog, form)) label->setTextColour(kImportFormColour);
  }
  if ((parts.text = detail::tryAdd<uikit::Edit>(&dialog, uikit::EditLines::Multiple))) {
    // A 300-unit minimum height and a stretch of 1 let the edit take the dialog's spare height. It
    // starts with the clipboard text run through importPrefill.
    parts.text->setMinimumSize({0, 300});
    parts.text->setStretch(1);
    parts.text->setText(multiLineEditText(importPrefill(uikit::Clipboard::Text(dialog))));
  }

  if (auto* row = detail::tryAdd<uikit::Composite>(&dialog)) {
    row->setLayout(BoxLayout(Orientation::Horizontal)
                       .setSpacing(8)
                       .setAlignment({uikit::HorizontalAlignment::Left, uikit::VerticalAlignment::Center}));
    if (UiButton* button = flatButton(*row, kImportFileButton, 0)) {
      parts.fileButton = button;
      // dialog and parts are captured by reference; clicks only arrive inside run(), while both
      // still live.
      button->Clicked().attach([&dialog, &parts] {
        std::optional<std::string> path;
        try {
          path = chooseNodeFile(dialog);
        } catch (const contracts::Error& error) {
          notifyErr(dialog, std::string(kImportReadFailedPrefix) + error.message());
          return;
        }
        if (!path) return;
        // A cancelled choice does nothing. A file that cannot be read shows the reader's message,
        // and only a successful read replaces the edit's text.
        auto text = readNodeFile(*path);
        if (!text) {
          notifyErr(dialog, text.error().message());
          return;
        }
        if (parts.text != nullptr) parts.text->setText(multiLineEditText(*text));
      });
    }
    mutedLabel(*row, kImportFileHint);
    row->addSpacer(uikit::Spacer::Greedy(Orientation::Horizontal));
  }

  importDialogResult result;
  const auto accept = [&] {
    // Without the edit there is nothing to import, so the dialog is cancelled.
    if (parts.text == nullptr) {
      dialog.cancel();
      return;
    }
    importOutcome outcome = acceptImport(parts.text->text(), library);
    if (outcome.notice.kind == noticeKind::info) notifyInfo(dialog, outcome.notice.text);
    if (outcome.notice.kind == noticeKind::error) notifyErr(dialog, outcome.notice.text);
    // The notice is shown even when the import is refused, and the dialog stays open for
    // corrections.
    if (!outcome.accepted) return;
    result.nodes = std::move(outcome.nodes);
    result.skipped = outcome.skipped;
    dialog.accept();
  };
  // dialogButtons' metrics without its leading spacer: the edit takes the height the dialog gives.
  const DialogButtons buttons =
      dialogButtonsWithMetrics(dialog, kImportStartText, accept, {24, 14, 24, 18}, 88, 32, false);
  parts.start = buttons.ok;
  parts.cancel = buttons.cancel;
  if (buttons.cancel != nullptr) dialog.setCancelButton(*buttons.cancel);
  dialog.resumeLayout();
  dropDialogIcons(dialog);

  if (importDialogObserver()) importDialogObserver()(parts);
  // An accepted dialog that yielded no nodes still returns the not-accepted default.
  if (dialog.run() != uikit::DialogResult::Accepted || result.nodes.empty()) return {};
  result.accepted = true;
  return result;
}

}  // namespace talvex::ui

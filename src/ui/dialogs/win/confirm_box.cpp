/*
 * Builds and runs a modal yes/no question. It creates an owned dialog sized from the text by
 * confirmBoxSize, adds a top-left vertical layout with one label, then adds the compact 取消/确定 row,
 * and OK's handler accepts the dialog. Any failure while building returns false before the dialog
 * runs: a failed creation, a null window handle, a label that throws, or a missing button. A start
 * handler traces the design size against the actual bounds once the dialog is running.
 */
#include "ui/dialogs/win/confirm_box.hpp"

#include <cstdio>
#include <memory>

#include "contracts/error.hpp"
#include "ui/dialogs/confirm_box_size.hpp"
#include "ui/dialogs/win/dialog_buttons.hpp"
#include "ui/dialogs/win/owned_dialog.hpp"
#include "ui/theme/colours.hpp"
#include "ui/ui/ui_trace.hpp"
#include "uikit/box_layout.hpp"
#include "uikit/win/label.hpp"

namespace talvex::ui {

namespace {

void traceConfirmBox(const uikit::Widget& dialog, const ConfirmBoxSize& size) {
  const uikit::Rect actual = dialog.bounds();
  char line[160];
  // snprintf cuts the line at 159 characters, so an oversized trace is truncated rather than
  // overrunning the buffer.
  std::snprintf(line, sizeof line, "confirmBox design=%dx%d actual=%dx%d at %d,%d lines=%d", kConfirmBoxWidth,
                size.height, actual.width, actual.height, actual.x, actual.y, size.lines);
  uiTrace(line);
}

}  // namespace

bool confirmBox(uikit::Window* owner, std::string_view title, std::string_view text) {
  auto made = newOwnedDialog(owner);
  if (!made.ok()) return false;
  // Disposed of on every way out with the pointer.
  const std::unique_ptr<OwnedDialog> dialog = std::move(made).value();
  if (dialog->handle() == nullptr) return false;
  dialog->setTitle(title);

  const ConfirmBoxSize size = confirmBoxSize(text);
  dialog->setFixedSize({kConfirmBoxWidth, size.height});
  dialog->setLayout(uikit::BoxLayout(uikit::Orientation::Vertical)
                        .setMargins({18, 14, 18, 0})
                        .setSpacing(8)
                        .setAlignment({uikit::HorizontalAlignment::Left, uikit::VerticalAlignment::Top}));
  try {
    uikit::Label& label = dialog->add<uikit::Label>(text);
    label.setTextColour(colorText);
    label.setFixedSize({kConfirmBoxLabelWidth, size.labelHeight});
  } catch (const contracts::Error&) {
    return false;
  }
  // No handler is passed because OK's handler is attached below, once both buttons are known to
  // exist.
  const DialogButtons buttons = dialogButtonsCompact(*dialog, kConfirmOkText, nullptr);
  if (buttons.ok == nullptr || buttons.cancel == nullptr) return false;
  OwnedDialog& box = *dialog;
  // box is captured by reference; this is valid because clicks only arrive inside run(), while the
  // dialog still lives in this function.
  buttons.ok->setClickHandler([&box] { box.accept(); });

  sizeDialog(*dialog, {kConfirmBoxWidth, size.height});
  // size is captured by value, so the trace reports the design height and line count computed
  // above.
  dialog->addStartHandler([&box, size] { traceConfirmBox(box, size); });
  return dialog->run() == uikit::DialogResult::Accepted;
}

}  // namespace talvex::ui

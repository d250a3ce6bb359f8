/*
 * Builds the button row at the bottom of a dialog. An optional vertically greedy spacer goes in
 * first, then a horizontal row whose own greedy spacer pushes 取消 and the OK button, in that order,
 * to its right end at a fixed size. A button the toolkit fails to make is left null instead of
 * failing the row, so callers check both pointers. The two presets differ only in margins, button
 * size and whether the row is pushed to the bottom.
 */
#include "ui/dialogs/win/dialog_buttons.hpp"

#include "contracts/error.hpp"
#include "uikit/box_layout.hpp"
#include "uikit/spacer.hpp"
#include "uikit/win/composite.hpp"

namespace talvex::ui {

namespace {

uikit::PushButton* fixedButton(uikit::Composite& row, std::string_view text, int width, int height) {
  try {
    uikit::PushButton& button = row.add<uikit::PushButton>(text);
    button.setFixedSize({width, height});
    return &button;
  } catch (const contracts::Error&) {
    return nullptr;
  }
}

}  // namespace

DialogButtons dialogButtonsWithMetrics(uikit::Dialog& dialog, std::string_view okText, std::function<void()> onOk,
                                       uikit::Margins margins, int width, int height, bool leadingSpacer) {
  using uikit::Orientation;
  // The spacer is added before the row so that it sits above it and takes the spare height.
  if (leadingSpacer) dialog.addSpacer(uikit::Spacer::Greedy(Orientation::Vertical));
  uikit::Composite* row = nullptr;
  try {
    row = &dialog.add<uikit::Composite>();
  } catch (const contracts::Error&) {
    return {};
  }
  row->setLayout(uikit::BoxLayout(Orientation::Horizontal)
                     .setMargins(margins)
                     .setSpacing(10)
                     .setAlignment({uikit::HorizontalAlignment::Left, uikit::VerticalAlignment::Center}));
  // The greedy spacer comes first in the row, so the buttons that follow end up at its right end.
  row->addSpacer(uikit::Spacer::Greedy(Orientation::Horizontal));

  DialogButtons buttons;
  buttons.cancel = fixedButton(*row, kCancelText, width, height);
  if (buttons.cancel != nullptr) buttons.cancel->setClickHandler([&dialog] { dialog.cancel(); });
  buttons.ok = fixedButton(*row, okText, width, height);
  if (buttons.ok != nullptr) {
    // Without onOk the OK button gets no handler here; the caller attaches one, as confirmBox
    // does.
    if (onOk) buttons.ok->setClickHandler(std::move(onOk));
    // Enter presses OK (and so runs its handler) rather than accepting the dialog behind its back.
    dialog.setDefaultButton(*buttons.ok);
  }
  return buttons;
}

DialogButtons dialogButtons(uikit::Dialog& dialog, std::string_view okText, std::function<void()> onOk) {
  return dialogButtonsWithMetrics(dialog, okText, std::move(onOk), {24, 14, 24, 18}, 88, 32, true);
}

DialogButtons dialogButtonsCompact(uikit::Dialog& dialog, std::string_view okText, std::function<void()> onOk) {
  return dialogButtonsWithMetrics(dialog, okText, std::move(onOk), {18, 6, 18, 10}, 84, 28, false);
}

}  // namespace talvex::ui

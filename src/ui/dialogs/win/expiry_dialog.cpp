// The expiry dialog's view.
#include "ui/dialogs/win/expiry_dialog.hpp"

#include <windows.h>

#include <string>
#include <utility>

#include "ui/dialogs/win/confirm_box.hpp"
#include "ui/dialogs/win/detail/form_dialog.hpp"
#include "ui/dialogs/win/detail/form_widgets.hpp"
#include "ui/dialogs/win/dialog_buttons.hpp"
#include "ui/dialogs/win/owned_dialog.hpp"
#include "ui/dialogs/win/radio_group.hpp"
#include "ui/pages/win/page_kit.hpp"
#include "ui/theme/looks.hpp"
#include "ui/theme/win/ui_button.hpp"
#include "ui/toast/win/toast.hpp"
#include "uikit/win/check_box.hpp"
#include "uikit/win/combo_box.hpp"
#include "uikit/win/date_edit.hpp"
#include "uikit/win/dialog.hpp"
#include "uikit/win/label.hpp"
#include "uikit/win/number_edit.hpp"
#include "uikit/win/radio_button.hpp"

namespace talvex::ui {
namespace {

using uikit::BoxLayout;
using uikit::Orientation;

// The grey for the count line and the extend hint.
constexpr uikit::Colour kExpiryNoteColour{110, 118, 129};
constexpr uikit::Alignment kExpiryLeftCentre{uikit::HorizontalAlignment::Left, uikit::VerticalAlignment::Center};

// A single process-wide test hook, empty until SetExpiryDialogObserverForTest sets it.
std::function<void(const expiryDialogParts&)>& expiryDialogObserver() {
  static std::function<void(const expiryDialogParts&)> observer;
  return observer;
}

// A row indented under its radio button.
uikit::Composite* indentedRow(uikit::Dialog& dialog) {
  auto* row = detail::tryAdd<uikit::Composite>(&dialog);
  if (row != nullptr) {
    // A 22-unit left margin indents the row under the radio button above it.
    row->setLayout(BoxLayout(Orientation::Horizontal).setMargins({22, 0, 0, 0}).setSpacing(14).setAlignment(kExpiryLeftCentre));
  }
  return row;
}

void repaint(uikit::Widget* widget) {
  // Erases and repaints the whole client area, since choose below changes the check marks in code
  // rather than by the user's click.
  if (widget != nullptr && widget->handle() != nullptr) InvalidateRect(widget->handle(), nullptr, TRUE);
}

}  // namespace

void SetExpiryDialogObserverForTest(std::function<void(const expiryDialogParts&)> observer) {
  expiryDialogObserver() = std::move(observer);
}

std::optional<expiryPlan> showExpiryDialog(uikit::Window& owner, std::span<const contracts::NodeRecord> nodes) {
  const std::unique_ptr<OwnedDialog> made =
      detail::newFormDialog(owner, kExpiryDialogTitle, 9, {420, 360}, detail::formSizing::minimum);
  if (made == nullptr) return std::nullopt;
  OwnedDialog& dialog = *made;
  expiryDialogParts parts{.dialog = &dialog};
  dialog.setLayout(BoxLayout(Orientation::Vertical)
                       .setMargins({20, 16, 20, 16})
                       .setSpacing(12)
                       .setAlignment({uikit::HorizontalAlignment::Left, uikit::VerticalAlignment::Top}));
  // Layout is held off while the widgets go in and is resumed once all are added.
  dialog.suspendLayout();

  if (auto* heading = detail::tryAdd<uikit::Label>(&dialog, kExpiryDialogTitle)) heading->setFont(uiTextFont(12, true));
  // For three nodes, for example, this reads "将修改 3 个节点的到期日期。".
  const std::string count = "将修改 " + std::to_string(nodes.size()) + " 个节点的到期日期。";
  if (auto* label = detail::tryAdd<uikit::Label>(&dialog, count)) label->setTextColour(kExpiryNoteColour);

  // The set radio starts checked, so the dialog opens in set-date mode.
  if ((parts.set = detail::tryAdd<uikit::RadioButton>(&dialog, kExpirySetText))) {
    parts.set->setGroupStart(true);
    parts.set->setChecked(true);
  }
  uikit::Composite* row = indentedRow(dialog);
  // If indentedRow failed, row is null and tryAdd returns null, so the date edit and the clear box
  // are left out with it.
  if ((parts.date = detail::tryAdd<uikit::DateEdit>(row))) {
    parts.date->setFormat("yyyy/MM/dd/");
    // The date edit starts at today.
    parts.date->setDate(detail::toDay(contracts::Today()));
    parts.date->setFixedSize({150, 0});
  }
  parts.clear = detail::tryAdd<uikit::CheckBox>(row, kExpiryClearText);

  if ((parts.extend = detail::tryAdd<uikit::RadioButton>(&dialog, kExpiryExtendText))) clearRadioGroupStyle(*parts.extend);
  row = indentedRow(dialog);
  if ((parts.count = detail::tryAdd<uikit::NumberEdit>(row, static_cast<std::int32_t>(kExpiryCountMin),
                                                        static_cast<std::int32_t>(kExpiryCountMax)))) {
    // The count edit accepts only kExpiryCountMin to kExpiryCountMax and starts at
    // kExpiryCountStart, with days as the starting unit.
    parts.count->setValue(kExpiryCountStart);
    parts.count->setFixedSize({90, 0});
  }
  if ((parts.unit = detail::tryAdd<uikit::ComboBox>(row))) {
    for (std::string_view unit : kExpiryUnits) parts.unit->addItem(unit);
    parts.unit->setCurrentIndex(kExpiryUnitDays);
    parts.unit->setFixedSize({90, 0});
  }

  if (auto* hint = detail::tryAdd<uikit::Label>(&dialog, kExpiryExtendHint)) hint->setTextColour(kExpiryNoteColour);
  dialog.addSpacer(uikit::Spacer::Greedy(Orientation::Vertical));

  // A radio that could not be made counts as unchecked.
  const auto setChecked = [&parts] { return parts.set != nullptr && parts.set->checked(); };
  const auto enable = [&parts, setChecked] {
    // The date edit and the clear box are enabled from the current mode and the clear box's state.
    const expiryEnabling enabling = expiryEnablingFor(setChecked(), parts.clear != nullptr && parts.clear->checked());
    if (parts.date != nullptr) parts.date->setEnabled(enabling.dateEnabled);
    if (parts.clear != nullptr) parts.clear->setEnabled(enabling.clearEnabled);
  };
  // Kept exclusive here rather than left to the system's group handling, which hangs on the
  // group-start flags of every sibling between the two (the indented rows).
  const auto choose = [&parts, enable](uikit::RadioButton* chosen, uikit::RadioButton* other) {
    if (chosen != nullptr && !chosen->checked()) chosen->setChecked(true);
    if (other != nullptr && other->checked()) other->setChecked(false);
    // Both buttons are repainted so the cleared check mark does not linger on screen.
    repaint(chosen);
    repaint(other);
    enable();
  };
  if (parts.set != nullptr) parts.set->setClickHandler([&parts, choose] { choose(parts.set, parts.extend); });
  if (parts.extend != nullptr) parts.extend->setClickHandler([&parts, choose] { choose(parts.extend, parts.set); });
  // Toggling the clear box re-runs enable, so the date edit follows it.
  if (parts.clear != nullptr) parts.clear->setToggleHandler([enable](bool) { enable(); });
  // Runs once before the dialog shows, so the enabled states match the starting choices.
  enable();

  std::optional<expiryPlan> result;
  const auto confirm = [&] {
    expiryForm form;
    form.extend = parts.extend != nullptr && parts.extend->checked();
    // A missing widget falls back to its starting value; an emptied count edit reads as 0, and
    // expiryAccept judges it.
    form.date = parts.date != nullptr ? detail::fromDay(parts.date->date()) : contracts::Today();
    form.clearDate = parts.clear != nullptr && parts.clear->checked();
    form.count = parts.count != nullptr ? parts.count->value().value_or(0) : kExpiryCountStart;
    form.unitIndex = parts.unit != nullptr ? parts.unit->currentIndex() : kExpiryUnitDays;
    expiryOutcome outcome = expiryAccept(nodes, form);
    if (outcome.notice.kind == noticeKind::info) notifyInfo(dialog, outcome.notice.text);
    if (outcome.notice.kind == noticeKind::error) notifyErr(dialog, outcome.notice.text);
    // With stay, the dialog remains open after any notice so the user can correct the form.
    if (outcome.next == expiryOutcome::step::stay) return;
    // The confirmation is owned by this dialog; declining it keeps the expiry dialog open instead
    // of cancelling it.
    if (outcome.next == expiryOutcome::step::confirm && !confirmBox(&dialog, kExpiryDialogTitle, outcome.confirmText)) {
      return;
    }
    // result is set only just before accepting, so a cancel or a closed dialog returns none.
    result = std::move(outcome.plan);
    dialog.accept();
  };

  if (auto* buttons = detail::tryAdd<uikit::Composite>(&dialog)) {
    buttons->setLayout(BoxLayout(Orientation::Horizontal)
                           .setSpacing(8)
                           .setAlignment({uikit::HorizontalAlignment::Left, uikit::VerticalAlignment::Center}));
    buttons->addSpacer(uikit::Spacer::Greedy(Orientation::Horizontal));
    if (UiButton* cancel = flatButton(*buttons, kCancelText, 0)) {
      parts.cancel = cancel;
      // Cancel closes the dialog without a plan.
      cancel->Clicked().attach([&dialog] { dialog.cancel(); });
    }
    if (UiButton* ok = primaryButton(*buttons, kConfirmOkText, 0)) {
      parts.ok = ok;
      ok->Clicked().attach(confirm);
    }
  }
  dialog.resumeLayout();

  // The observer gets the widgets before the modal loop; the pointers are valid only until this
  // function returns.
  if (expiryDialogObserver()) expiryDialogObserver()(parts);
  if (dialog.run() != uikit::DialogResult::Accepted) return std::nullopt;
  return result;
}

}  // namespace talvex::ui

// The node dialog's view.
#include "ui/dialogs/win/node_dialog.hpp"

#include <memory>
#include <string>
#include <utility>

#include "core/mac_address.hpp"
#include "ui/dialogs/node_form.hpp"
#include "ui/dialogs/win/detail/form_dialog.hpp"
#include "ui/dialogs/win/detail/form_widgets.hpp"
#include "ui/dialogs/win/dialog_buttons.hpp"
#include "ui/dialogs/win/owned_dialog.hpp"
#include "ui/theme/looks.hpp"
#include "ui/toast/win/toast.hpp"
#include "uikit/win/check_box.hpp"
#include "uikit/win/combo_box.hpp"
#include "uikit/win/date_edit.hpp"
#include "uikit/win/dialog.hpp"
#include "uikit/win/edit.hpp"
#include "uikit/win/label.hpp"
#include "uikit/win/number_edit.hpp"
#include "uikit/win/push_button.hpp"

namespace talvex::ui {
namespace {

using uikit::BoxLayout;
using uikit::Orientation;

constexpr uikit::Colour kNodeCaptionColour{74, 86, 104};
constexpr int kNodeRowWidth = 512;
constexpr int kNodeControlHeight = 32;

// Function-local static, so it exists on first use; the test setter replaces it, and
// showNodeDialog calls it once per dialog when it is not empty.
std::function<void(const nodeDialogParts&)>& nodeDialogObserver() {
  static std::function<void(const nodeDialogParts&)> observer;
  return observer;
}

constexpr uikit::Alignment kLeftTop{uikit::HorizontalAlignment::Left, uikit::VerticalAlignment::Top};
constexpr uikit::Alignment kLeftCentre{uikit::HorizontalAlignment::Left, uikit::VerticalAlignment::Center};

// Returns null when the row could not be added; the caller still passes that null on to nodeField.
uikit::Composite* nodeRow(uikit::Composite& dialog) {
  auto* row = detail::tryAdd<uikit::Composite>(&dialog);
  if (row == nullptr) return nullptr;
  row->setFixedSize({kNodeRowWidth, 0});
  row->setLayout(BoxLayout(Orientation::Horizontal).setSpacing(16).setAlignment(kLeftTop));
  return row;
}

// A captioned field of `width` in `row`: its composite, to which the control goes.
uikit::Composite* nodeField(uikit::Composite* row, std::string_view caption, int width) {
  auto* field = detail::tryAdd<uikit::Composite>(row);
  if (field == nullptr) return nullptr;
  field->setFixedSize({width, 0});
  field->setLayout(BoxLayout(Orientation::Vertical).setSpacing(6).setAlignment(kLeftTop));
  // The caption label is optional: a field without it is still returned and still receives its
  // control.
  if (auto* label = detail::tryAdd<uikit::Label>(field, caption)) {
    label->setTextColour(kNodeCaptionColour);
    label->setFont(uiTextFont(9, true));
  }
  return field;
}

// A minimum size rather than a fixed one, so the layout may still widen the control; a control
// that was not made is skipped.
template <typename W>
void fillField(W* control, int width) {
  if (control != nullptr) control->setMinimumSize({width, kNodeControlHeight});
}

// A widget that was not made reads as empty text, and saveNodeForm then judges that empty value.
std::string textOf(const uikit::Widget* widget) { return widget != nullptr ? widget->text() : std::string(); }

}  // namespace

void SetNodeDialogObserverForTest(std::function<void(const nodeDialogParts&)> observer) {
  nodeDialogObserver() = std::move(observer);
}

std::optional<contracts::NodeRecord> showNodeDialog(uikit::Window& owner,
                                                    const std::optional<contracts::NodeRecord>& node) {
  // `made` owns the dialog for the whole call; the widgets added below belong to it and are
  // reached only through the raw pointers in `parts`.
  const std::unique_ptr<OwnedDialog> made = detail::newFormDialog(
      owner, node ? kNodeDialogEditTitle : kNodeDialogNewTitle, 10, {560, 600}, detail::formSizing::fixed);
  if (made == nullptr) return std::nullopt;
  OwnedDialog& dialog = *made;
  // Each pointer stays null when its widget cannot be made, so every later use checks it first.
  nodeDialogParts parts{.dialog = &dialog};
  dialog.setLayout(BoxLayout(Orientation::Vertical).setMargins({24, 18, 24, 0}).setSpacing(14).setAlignment(kLeftTop));
  // Layout stays suspended while the widgets are added and resumes only once the buttons exist, so
  // it runs on the finished set.
  dialog.suspendLayout();

  // A new node starts from NewNodeRecord(); both cases go through nodeFormFor with today's date.
  const nodeForm start = nodeFormFor(node.value_or(contracts::NewNodeRecord()), contracts::Today());

  uikit::Composite* row = nodeRow(dialog);
  uikit::Composite* field = nodeField(row, "主机 / IP", 336);
  // The assignment inside the condition stores the pointer in `parts` even when it is null, so
  // tests see exactly which widgets exist.
  if ((parts.host = detail::tryAdd<uikit::Edit>(field))) {
    parts.host->setText(start.host);
    parts.host->setCueBanner(kNodeHostCue);
    fillField(parts.host, 336);
  }
  field = nodeField(row, "协议", 160);
  if ((parts.protocol = detail::tryAdd<uikit::ComboBox>(field))) {
    for (std::string_view protocol : kNodeProtocols) parts.protocol->addItem(protocol);
    parts.protocol->setCurrentIndex(start.protocolIndex);
    fillField(parts.protocol, 160);
  }

  row = nodeRow(dialog);
  field = nodeField(row, "端口", 160);
  // The port edit accepts only 1 to 65535.
  if ((parts.port = detail::tryAdd<uikit::NumberEdit>(field, 1, 65535))) {
    parts.port->setValue(start.port);
    fillField(parts.port, 160);
  }
  field = nodeField(row, "账号", 336);
  if ((parts.username = detail::tryAdd<uikit::Edit>(field))) {
    parts.username->setText(start.username);
    parts.username->setCueBanner(kNodeUserCue);
    fillField(parts.username, 336);
  }

  row = nodeRow(dialog);
  field = nodeField(row, "密码", 160);
  if ((parts.password = detail::tryAdd<uikit::Edit>(field))) {
    parts.password->setPasswordMode(true);
    parts.password->setText(start.password);
    fillField(parts.password, 160);
  }
  field = nodeField(row, "加密方式（仅 ss 需要）", 336);
  if ((parts.method = detail::tryAdd<uikit::ComboBox>(field))) {
    for (std::string_view method : kShadowsocksMethods) parts.method->addItem(method);
    parts.method->setCurrentIndex(start.methodIndex);
    fillField(parts.method, 336);
  }

  row = nodeRow(dialog);
  field = nodeField(row, "地区", 336);
  if ((parts.region = detail::tryAdd<uikit::Edit>(field))) {
    parts.region->setText(start.region);
    fillField(parts.region, 336);
  }
  field = nodeField(row, "到期时间", 160);
  if (auto* expiryRow = detail::tryAdd<uikit::Composite>(field)) {
    expiryRow->setLayout(BoxLayout(Orientation::Horizontal).setSpacing(8).setAlignment(kLeftCentre));
    // The checkbox has no caption of its own, because the field's label names it; it enables the
    // date edit, which starts disabled unless the node expires.
    if ((parts.expires = detail::tryAdd<uikit::CheckBox>(expiryRow, ""))) {
      parts.expires->setFixedSize({16, 0});
      parts.expires->setChecked(start.expires);
    }
    if ((parts.expiry = detail::tryAdd<uikit::DateEdit>(expiryRow))) {
      parts.expiry->setFormat("yyyy-MM-dd");
      parts.expiry->setFixedSize({130, kNodeControlHeight});
      // The form's date becomes the widget's day here, and save converts it back with
      // detail::fromDay.
      parts.expiry->setDate(detail::toDay(start.expiryDate));
      parts.expiry->setEnabled(start.expires);
    }
  }

  row = nodeRow(dialog);
  field = nodeField(row, "模拟器编号（可留空，多个编号用 - 分割）", kNodeRowWidth);
  if ((parts.simulatorNumbers = detail::tryAdd<uikit::Edit>(field))) {
    parts.simulatorNumbers->setText(start.simulatorNumbers);
    parts.simulatorNumbers->setCueBanner(kNodeSimulatorCue);
    fillField(parts.simulatorNumbers, kNodeRowWidth);
  }

  row = nodeRow(dialog);
  field = nodeField(row, "MAC 地址（添加时随机生成）", kNodeRowWidth);
  if (auto* macRow = detail::tryAdd<uikit::Composite>(field)) {
    macRow->setFixedSize({kNodeRowWidth, 0});
    macRow->setLayout(BoxLayout(Orientation::Horizontal).setSpacing(8).setAlignment(kLeftTop));
    if ((parts.mac = detail::tryAdd<uikit::Edit>(macRow))) {
      parts.mac->setReadOnly(true);
      parts.mac->setText(start.macAddress);
      parts.mac->setMinimumSize({0, kNodeControlHeight});
      // Stretch 1 gives the edit the width that the 88-wide button leaves: 512 − 88 − 8 spacing =
      // 416.
      parts.mac->setStretch(1);
    }
    if ((parts.regenerate = detail::tryAdd<uikit::PushButton>(macRow, "重新生成"))) {
      parts.regenerate->setFixedSize({88, kNodeControlHeight});
    }
  }

  if ((parts.enabled = detail::tryAdd<uikit::CheckBox>(&dialog, "启用节点"))) parts.enabled->setChecked(start.enabled);

  // Small handlers.
  if (parts.expires != nullptr) {
    // The handlers capture locals by reference; they are only reached while dialog.run() blocks
    // inside this call.
    parts.expires->setToggleHandler([&parts](bool checked) {
      if (parts.expiry != nullptr) parts.expiry->setEnabled(checked);
    });
  }
  if (parts.regenerate != nullptr) {
    parts.regenerate->setClickHandler([&parts] {
      if (parts.mac != nullptr) parts.mac->setText(core::GenerateMAC());
    });
  }
  // Enables the username, simulator-number and method fields by protocol; it is called once
  // immediately, so the start state matches before any change event.
  const auto switchFields = [&parts](int index) {
    const nodeFieldStates states = nodeFieldsFor(index);
    if (parts.username != nullptr) parts.username->setEnabled(states.usernameEnabled);
    if (parts.simulatorNumbers != nullptr) parts.simulatorNumbers->setEnabled(states.simulatorEnabled);
    if (parts.method != nullptr) parts.method->setEnabled(states.methodEnabled);
  };
  switchFields(start.protocolIndex);
  nodeProtocolSwitch protocolSwitch(start.protocolIndex);
  if (parts.protocol != nullptr) {
    // protocolSwitch keeps the previous protocol; when change() returns a port, the shown port is
    // replaced, otherwise the user's value stays.
    parts.protocol->setChangeHandler([&parts, &protocolSwitch, switchFields] {
      const int index = parts.protocol->currentIndex();
      // An empty port edit is read as 0.
      const std::int64_t shown = parts.port != nullptr ? parts.port->value().value_or(0) : 0;
      if (const auto moved = protocolSwitch.change(index, shown); moved && parts.port != nullptr) {
        parts.port->setValue(*moved);
      }
      switchFields(index);
    });
  }

  std::optional<contracts::NodeRecord> result;
  // Reads every widget. A missing combo box, port, date or MAC edit falls back to its start value,
  // a missing checkbox to false and a missing text edit to empty text.
  const auto save = [&] {
    nodeForm form;
    form.host = textOf(parts.host);
    form.protocolIndex = parts.protocol != nullptr ? parts.protocol->currentIndex() : start.protocolIndex;
    form.port = parts.port != nullptr ? parts.port->value().value_or(0) : start.port;
    form.username = textOf(parts.username);
    form.password = textOf(parts.password);
    form.methodIndex = parts.method != nullptr ? parts.method->currentIndex() : start.methodIndex;
    form.region = textOf(parts.region);
    form.expires = parts.expires != nullptr && parts.expires->checked();
    form.expiryDate = parts.expiry != nullptr ? detail::fromDay(parts.expiry->date()) : start.expiryDate;
    form.simulatorNumbers = textOf(parts.simulatorNumbers);
    form.macAddress = parts.mac != nullptr ? parts.mac->text() : start.macAddress;
    form.enabled = parts.enabled != nullptr && parts.enabled->checked();
    auto saved = saveNodeForm(form, node);
    // On failure a toast gives the reason and the dialog stays open for a correction.
    if (!saved) {
      notifyErr(dialog, saved.error().message());
      return;
    }
    // `result` is set before accept(), so it is filled whenever run() reports Accepted.
    result = std::move(saved).value();
    dialog.accept();
  };
  const DialogButtons buttons = dialogButtons(dialog, kNodeSaveText, save);
  parts.save = buttons.ok;
  parts.cancel = buttons.cancel;
  if (buttons.cancel != nullptr) dialog.setCancelButton(*buttons.cancel);
  dialog.resumeLayout();

  // The observer runs after layout and before the modal loop, so tests see the finished widgets
  // and can drive them.
  if (nodeDialogObserver()) nodeDialogObserver()(parts);
  // Any outcome other than Accepted, including closing the window, returns none; only save's
  // accept() produces Accepted.
  if (dialog.run() != uikit::DialogResult::Accepted) return std::nullopt;
  return result;
}

}  // namespace talvex::ui

/*
 * Builds the Windows status page, with metric labels, a health line, the mode caption and a table
 * backed by StatusModel, and applies each model refresh to them. refresh sets only label texts
 * that changed and resets the table only when the rows changed. Row activation and the context
 * menu act on a row copied from the model at that moment. That row goes to the portable functions
 * for the menu state, the close step, ending the process tree and showing the window, and the page
 * refreshes after a toggle or a close.
 */
#include "ui/status/win/status_page.hpp"

#include <windows.h>

#include <string>

#include "contracts/error.hpp"
#include "ui/dialogs/win/confirm_box.hpp"
#include "ui/pages/mode_choices.hpp"
#include "ui/pages/win/page_kit.hpp"
#include "ui/pages/win/table_style.hpp"
#include "ui/status/status_texts.hpp"
#include "ui/theme/win/cards.hpp"
#include "ui/toast/win/toast.hpp"
#include "uikit/dpi.hpp"
#include "uikit/win/popup_menu.hpp"
#include "winapi/process.hpp"
#include "winapi/window.hpp"

namespace talvex::ui {

namespace {

using uikit::BoxLayout;
using uikit::Orientation;

constexpr int kHeaderHeight = 44;
constexpr int kRowHeight = 40;

// chosen starts at 0, which matches none of these, so the switch ignores it.
enum StatusMenuCommand : unsigned { kShowCommand = 1, kExpandCommand = 2, kCloseCommand = 3 };

std::vector<uikit::TableColumn> statusColumns() {
  std::vector<uikit::TableColumn> columns;
  for (const StatusColumn& column : kStatusColumns) columns.push_back({std::string(column.title), column.width});
  return columns;
}

void setLabel(uikit::Label* label, const std::string& text) {
  // A null label is skipped. Text is set only when it differs, so a quiet tick does not redraw the
  // label.
  if (label != nullptr && label->text() != text) label->setText(text);
}

}  // namespace

StatusPage::StatusPage(uikit::Composite& host, uikit::Window& owner, AppState& state)
    : owner_(owner),
      model_(std::make_unique<StatusModel>(statusSourceOf(state))),
      ownProcessId_(static_cast<std::int32_t>(GetCurrentProcessId())) {
  const PageParts parts = newPage(host);
  if (parts.page == nullptr) throw contracts::Error("status page could not be made");
  page_ = parts.page;
  // The mode from the settings fills the caption until the first refresh replaces it.
  buildLayout(*page_, state.Settings().Mode);
  // Filling the values now keeps the page from showing blank metrics until the first tick.
  refresh();
}

void StatusPage::buildLayout(uikit::Composite& page, contracts::ProxyMode mode) {
  pageTitle(page, kStatusTitle, {});
  const std::vector<uikit::Label*> values =
      metricRowValues(page, {kServiceCaption, kNodesCaption, kProcessCaption, kTrafficCaption});
  // Fewer than four leaves all four unset, and every update skips them.
  if (values.size() == 4) {
    serviceValue_ = values[0];
    nodesValue_ = values[1];
    processValue_ = values[2];
    trafficValue_ = values[3];
  }
  health_ = mutedLabel(page, kHealthInitialText);

  auto& heading = page.add<uikit::Composite>();
  heading.setBackground(kPageBackground);
  heading.setLayout(BoxLayout(Orientation::Horizontal)
                        .setMargins({0, 0, 0, 0})
                        .setSpacing(12)
                        .setAlignment({uikit::HorizontalAlignment::Left, uikit::VerticalAlignment::Center}));
  sectionLabel(heading, kListHeading);
  empty_ = mutedLabel(heading, std::string(kModePrefix) + modeLabel(mode));
  buildTable(page);
}

void StatusPage::buildTable(uikit::Composite& page) {
  const TableFrameParts frame = tableFrame(page);
  // Without a body, or when the view throws, table_ is left unset and refresh skips resetting it.
  if (frame.body == nullptr) return;
  frame.frame->setStretch(1);
  try {
    table_ = &frame.body->add<uikit::TableView>(*model_, statusColumns(),
                                                uikit::TableOptions{false, kRowHeight, kHeaderHeight});
  } catch (const contracts::Error&) {
    return;
  }
  table_->setStretch(1);
  stripTableBorder(table_);
  applyTableStyle(table_);
  table_->setFont({"Microsoft YaHei", 10, false});
  // The activated index is turned into a copied row before toggling, so it goes through the same
  // path as the menu.
  table_->setActivationHandler([this](int row) { toggleRow(model_->rowAt(row)); });
  table_->setMenuHandler([this](const uikit::TableMenuEvent& event) { showContextMenu(event); });
}

// The minimum size is taken at the base DPI.
uikit::Size StatusPage::minimumSize() const { return page_->layoutItem(uikit::kBaseDpi).minimum; }

void StatusPage::refresh() {
  const std::optional<StatusUpdate> update = model_->refresh();
  if (!update) return;
  applyMetrics(update->metrics);
  setLabel(empty_, update->modeText);
  // The table is reset only when the signature changed, so a quiet tick keeps the selection and
  // scroll position.
  if (update->rowsReset && table_ != nullptr) table_->reset();
}

void StatusPage::applyMetrics(const StatusMetrics& metrics) {
  if (serviceValue_ != nullptr) {
    setLabel(serviceValue_, metrics.service.text);
    serviceValue_->setTextColour(metrics.service.colour);
  }
  setLabel(nodesValue_, metrics.nodes);
  setLabel(processValue_, metrics.processes);
  setLabel(trafficValue_, metrics.traffic);
  if (health_ == nullptr) return;
  if (!metrics.healthShown) {
    // Visibility is changed only when it differs from the current state.
    if (health_->visible()) health_->setVisible(false);
    return;
  }
  setLabel(health_, metrics.health.text);
  health_->setTextColour(metrics.health.colour);
  if (!health_->visible()) health_->setVisible(true);
}

void StatusPage::showContextMenu(const uikit::TableMenuEvent& event) {
  // Copied now: the tick runs inside the menu and may reset the rows under this index.
  const std::optional<StatusRow> row = model_->rowAt(event.row);
  // The enabled states come from the same copy that the chosen command acts on.
  const StatusMenuState state = statusMenuState(row, ownProcessId_);
  unsigned chosen = 0;
  try {
    uikit::PopupMenu menu;
    menu.addItem(kMenuShowWindow, kShowCommand);
    menu.addItem(state.expandTitle, kExpandCommand, false, state.expandEnabled);
    menu.addSeparator();
    menu.addItem(kMenuClose, kCloseCommand, false, state.closeEnabled);
    chosen = menu.show(*table_, event.screenX, event.screenY);
  } catch (const contracts::Error&) {
    return;
  }
  switch (chosen) {
    case kShowCommand:
      showRowWindowOf(row);
      break;
    case kExpandCommand:
      toggleRow(row);
      break;
    case kCloseCommand:
      closeRow(row);
      break;
    default:
      break;
  }
}

void StatusPage::toggleRow(const std::optional<StatusRow>& row) {
  // Refreshing at once rebuilds the folded rows without waiting for the tick. A row without
  // children does nothing.
  if (row && model_->toggle(*row)) refresh();
}

void StatusPage::showRowWindowOf(const std::optional<StatusRow>& row) {
  const std::optional<std::string_view> toast = showRowWindow(
      row, [](std::uint32_t id, std::string_view name) { return winapi::ShowProcessWindow(id, name); });
  if (toast) notifyErr(owner_, *toast);
}

void StatusPage::closeRow(const std::optional<StatusRow>& row) {
  const CloseStep step = closeStepFor(row, ownProcessId_);
  if (step.kind == CloseStep::Kind::VMToast) {
    notifyErr(owner_, kVMCloseToast);
    return;
  }
  if (step.kind != CloseStep::Kind::Confirm) return;
  // *row is valid below because only a present row gives Confirm. endRowTree still checks the
  // guards again before ending the tree.
  if (!confirmBox(&owner_, kCloseTitle, step.question)) return;
  if (const std::optional<std::string_view> toast = endRowTree(*row, ownProcessId_, winapi::KillTreeIfCreated)) {
    notifyErr(owner_, *toast);
  }
  // The page refreshes whether or not the tree was ended.
  refresh();
}

std::unique_ptr<Page> newStatusPage(uikit::Composite& host, uikit::Window& owner, AppState& state) {
  return std::make_unique<StatusPage>(host, owner, state);
}

}  // namespace talvex::ui

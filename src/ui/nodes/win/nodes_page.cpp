/*
 * Builds the Windows nodes page and ties its widgets to a NodesModel, which holds the rows and
 * carries out each action through the application state. The constructor makes the page composite,
 * the metric cards, the toolbar, the job card and the table, then calls refresh once. A toolbar or
 * job card that throws is left out, and the updates skip whatever stayed null. Each toolbar
 * button, menu entry, row check box and row activation calls one model action and hands its
 * nodesOutcome to report, which shows a toast and refreshes when asked. refresh reads the model
 * and resets the table only when the rows changed; the metrics and the job card are repainted only
 * when their values differ from the ones last shown.
 */
#include "ui/nodes/win/nodes_page.hpp"

#include <optional>
#include <string>
#include <vector>

#include "contracts/error.hpp"
#include "contracts/text.hpp"
#include "ui/checkimage/win/check_images.hpp"
#include "ui/dialogs/win/confirm_box.hpp"
#include "ui/dialogs/win/expiry_dialog.hpp"
#include "ui/dialogs/win/import_dialog.hpp"
#include "ui/dialogs/win/node_dialog.hpp"
#include "ui/headercheck/win/header_check.hpp"
#include "ui/nodes/node_table.hpp"
#include "ui/nodes/nodes_model.hpp"
#include "ui/pages/win/page_kit.hpp"
#include "ui/pages/win/table_style.hpp"
#include "ui/theme/looks.hpp"
#include "ui/theme/win/cards.hpp"
#include "ui/theme/win/theme.hpp"
#include "ui/toast/win/toast.hpp"
#include "uikit/dpi.hpp"
#include "uikit/spacer.hpp"
#include "uikit/win/clipboard.hpp"
#include "uikit/win/combo_box.hpp"
#include "uikit/win/edit.hpp"
#include "uikit/win/label.hpp"
#include "uikit/win/popup_menu.hpp"
#include "uikit/win/progress_bar.hpp"
#include "uikit/win/table_view.hpp"
#include "uikit/win/tool_tip.hpp"

namespace talvex::ui {
namespace {

using contracts::NodeRecord;
using uikit::HorizontalAlignment;
using uikit::Orientation;
using uikit::VerticalAlignment;

constexpr Colour kToolbarBackground{246, 249, 253};
constexpr Colour kJobCardBackground{246, 248, 251};
constexpr int kTableColumnUnits = 34;
// The error text the clipboard function returns when SetText reports failure.
constexpr std::string_view kClipboardFailed = "无法写入剪贴板";

// Shared by the search edit, the filter combo and the table.
const uikit::FontSpec kPageFont{"Microsoft YaHei", 10, false};

// Numbered from 1; a value from show that matches none of them falls to showMenu's default branch
// and does nothing.
enum MenuCommand : unsigned { kMenuEdit = 1, kMenuCopy, kMenuTest, kMenuDelete };

// Sets margins, spacing and alignment in one call and returns the layout by value so it can be
// passed straight to setLayout.
uikit::BoxLayout boxLayout(Orientation orientation, uikit::Margins margins, int spacing, uikit::Alignment alignment) {
  uikit::BoxLayout layout(orientation);
  layout.setMargins(margins).setSpacing(spacing).setAlignment(alignment);
  return layout;
}

// Unlike page_kit's kitLabel, this does not catch a failed add, so the error reaches buildJobCard,
// whose caller then hides and drops the card.
uikit::Label* colouredLabel(uikit::Composite& parent, Colour colour) {
  uikit::Label& label = parent.add<uikit::Label>("");
  label.setTextColour(colour);
  return &label;
}

// nodeTableModel keeps a NodesPage reference; setChecked is defined after NodesPage, because it
// calls onToggle.
class NodesPage;

// The table's rows: the model's shown nodes, their cells and colours, their check boxes.
class nodeTableModel : public uikit::RowModel {
 public:
  nodeTableModel(NodesModel& model, NodesPage& page) : model_(model), page_(page) {}

  // Reads the model's rows directly, so the count changes only after model_.refresh; the page
  // resets the table when that call reports a change.
  int rowCount() const override { return static_cast<int>(model_.rows().size()); }
  std::string text(int row, int column) const override {
    const NodeRecord* node = at(row);
    return node == nullptr ? std::string() : nodeCellText(*node, column);
  }
  bool checked(int row) const override {
    const NodeRecord* node = at(row);
    return node != nullptr && node->Enabled;
  }
  void setChecked(int row, bool checked) override;
  uikit::CellColours colours(int row, int column) const override {
    const NodeRecord* node = at(row);
    if (node == nullptr) return {};
    // Expiry colours use model_.day(), the day the rows were last worked out for, not today's
    // date, so a row's colour and its text always come from the same pass.
    return nodeCellColours(*node, column, model_.day(), highContrastActive());
  }
  // The node's ID, or an empty key for a row out of range.
  std::string key(int row) const override {
    const NodeRecord* node = at(row);
    return node == nullptr ? std::string() : node->ID;
  }

 private:
  // Returns null for a negative or past-the-end row, so every accessor gives an empty, unchecked
  // or default answer instead of indexing out of range; with 3 rows, rows -1 and 3 both give null.
  const NodeRecord* at(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= model_.rows().size()) return nullptr;
    return &model_.rows()[static_cast<std::size_t>(row)];
  }

  NodesModel& model_;
  NodesPage& page_;
};

// Owns the model and the table's row model and keeps pointers to the widgets it made; every dialog
// and the clipboard reach the model only as functions bound to owner_.
class NodesPage : public Page {
 public:
  NodesPage(uikit::Composite& host, uikit::Window& owner, AppState& state);

  uikit::Composite* window() override { return page_; }
  void refresh() override;
  // Measured at the base DPI.
  uikit::Size minimumSize() const override { return page_->layoutItem(uikit::kBaseDpi).minimum; }
  // A null node opens the dialog for a new node; the model merges the dialog's result and the
  // outcome is reported.
  void editNode(const NodeRecord* node) override { report(model_.editNode(node, nodeDialog())); }

  const nodesPageParts& parts() const { return parts_; }

  // A failed save has already restored the flag and reports an error toast; the header check is
  // resynced only when the save went through.
  void onToggle(int row, bool enabled) {
    const nodesOutcome outcome = model_.setRowChecked(row, enabled);
    report(outcome);
    if (outcome.kind != toastError) updateSelection();
  }

 private:
  void buildToolbar(uikit::Composite& parent);
  void buildJobCard(uikit::Composite& parent);
  void buildTable(uikit::Composite& parent);
  UiButton* toolbarButton(uikit::Composite& parent, std::string_view text, std::string_view tip, bool primary,
                          std::function<void()> action);
  void fitFilter();
  void showMenu(const uikit::TableMenuEvent& event);

  void updateMetrics();
  void updateSelection();
  void updateJob();
  void repaintChecks();
  // Shows the outcome's toast and refreshes when it asks.
  void report(const nodesOutcome& outcome);

  // These functions capture this, so they are handed only to model calls that run while the page
  // exists.
  NodeDialogFn nodeDialog() {
    return [this](const std::optional<NodeRecord>& node) { return showNodeDialog(owner_, node); };
  }
  ClipboardFn clipboard() {
    return [this](std::string_view text) -> contracts::Status {
      // A false from SetText becomes an Error carrying kClipboardFailed; success is an empty
      // Status.
      if (!uikit::Clipboard::SetText(owner_, text)) return contracts::Error(std::string(kClipboardFailed));
      return {};
    };
  }
  ConfirmFn confirm() {
    return [this](std::string_view title, std::string_view text) { return confirmBox(&owner_, title, text); };
  }

  uikit::Window& owner_;
  AppState& state_;
  // Declared before rows_, so it is already constructed when rows_ takes a reference to it:
  // members are built in declaration order.
  NodesModel model_;
  nodeTableModel rows_;
  // Set in the constructor body; stays null only when newPage fails, and then the constructor
  // throws.
  uikit::Composite* page_ = nullptr;
  // Null when the tooltip could not be made; toolbarButton and buildJobCard then skip the tips.
  std::unique_ptr<uikit::ToolTip> tips_;
  std::unique_ptr<headerCheck> selectAll_;
  std::unique_ptr<centeredChecks> checkImages_;
  // The widgets; one that could not be made stays null and every update skips it.
  nodesPageParts parts_;
  // Nullopt at first, so the first update always paints; afterwards a value equal to the shown one
  // is skipped.
  std::optional<nodeMetrics> shownMetrics_;
  std::optional<jobCardTexts> shownJob_;
};

// Routes a row check-box click through the page so the outcome is reported and the header check
// updated.
void nodeTableModel::setChecked(int row, bool checked) { page_.onToggle(row, checked); }

NodesPage::NodesPage(uikit::Composite& host, uikit::Window& owner, AppState& state)
    : owner_(owner), state_(state), model_(state), rows_(model_, *this) {
  const PageParts pageParts = newPage(host);
  // The only failure that ends construction here; the other parts degrade to null.
  if (pageParts.page == nullptr) throw contracts::Error("page could not be made");
  page_ = pageParts.page;
  // Layout stays suspended while the children are added and resumes once all of them exist.
  page_->suspendLayout();
  try {
    tips_ = std::make_unique<uikit::ToolTip>(owner_);
  } catch (const contracts::Error&) {
    tips_.reset();  // the buttons go without tips
  }
  pageTitle(*page_, "节点管理", {});
  const std::vector<uikit::Label*> values = metricRowValues(*page_, {"节点总数", "可用节点", "平均延迟"});
  // Labels are assigned only when all three came back; each entry may still be null when its card
  // failed.
  if (values.size() >= 3) {
    parts_.totalValue = values[0];
    parts_.enabledValue = values[1];
    parts_.latencyValue = values[2];
  }
  // A widget that cannot be made leaves its part out; the updates skip what is missing.
  try {
    buildToolbar(*page_);
  } catch (const contracts::Error&) {
  }
  try {
    buildJobCard(*page_);
  } catch (const contracts::Error&) {
    // Hidden and detached so that updateJob skips the card; the labels set before the throw are no
    // longer used.
    if (parts_.jobBox != nullptr) parts_.jobBox->setVisible(false);
    parts_.jobBox = nullptr;
  }
  buildTable(*page_);
  page_->resumeLayout();
  // The first refresh fills the rows, the metrics, the header check and the job card.
  refresh();
}

// Registers the button under its text in parts_.buttons so nodesPageParts::button can find it;
// returns null, with no action attached, when the button cannot be made.
UiButton* NodesPage::toolbarButton(uikit::Composite& parent, std::string_view text, std::string_view tip, bool primary,
                                   std::function<void()> action) {
  UiButton* button = primary ? primaryButton(parent, text, 0) : flatButton(parent, text, 0);
  if (button == nullptr) return nullptr;
  parts_.buttons.emplace_back(std::string(text), button);
  button->Clicked().attach(std::move(action));
  if (tips_) tips_->setText(*button, tip);
  return button;
}

void NodesPage::buildToolbar(uikit::Composite& parent) {
  uikit::Composite& bar = parent.add<uikit::Composite>();
  bar.setBackground(kToolbarBackground);
  bar.setLayout(boxLayout(Orientation::Horizontal, {}, 8, {HorizontalAlignment::Left, VerticalAlignment::Bottom}));
  // The inner function converts the dialog's importDialogResult into the model's importChoice.
  toolbarButton(bar, "导入已复制节点", "解析剪贴板中的节点文本并导入", true, [this] {
    report(model_.importNodes([this](std::span<const NodeRecord> library) {
      importDialogResult result = showImportDialog(owner_, library);
      return importChoice{std::move(result.nodes), result.skipped, result.accepted};
    }));
  });
  toolbarButton(bar, "复制节点", "复制当前筛选结果中勾选的节点", false, [this] { report(model_.copyChosen(clipboard())); });
  toolbarButton(bar, "检测节点", "检测当前筛选结果中勾选的节点", false, [this] { report(model_.testChosen()); });
  toolbarButton(bar, "检测异常节点", "只检测失败与未验证的节点，跳过正常/延迟高/过期/停用节点", false,
                [this] { report(model_.testAbnormal()); });
  toolbarButton(bar, "删除节点", "删除当前筛选结果中勾选的节点", false, [this] { report(model_.deleteChosen(confirm())); });
  toolbarButton(bar, "修改到期日期", "批量修改当前筛选结果中勾选节点的到期日期", false, [this] {
    report(model_.changeExpiry([this](std::span<const NodeRecord> chosen) { return showExpiryDialog(owner_, chosen); }));
  });
  // The greedy spacer pushes the search box and the filter to the right end of the bar.
  bar.addSpacer(uikit::Spacer::Greedy(Orientation::Horizontal));

  const CardParts box = inputFrame(bar, 160, 26);
  if (box.body != nullptr) {
    box.body->setLayout(boxLayout(Orientation::Vertical, {0, 3, 0, 3}, 0, {}));
    parts_.search = &box.body->add<uikit::Edit>();
    stripWidgetBorder(*parts_.search);
    parts_.search->setCueBanner("搜索IP/地区..");
    parts_.search->setFont(kPageFont);
    // Height: the frame's 26 minus the body layout's margins of 3 above and below, giving 20.
    parts_.search->setFixedSize({158, 26 - 2 * 3});
    // Each edit sets the search and refreshes; the model works the rows out again only when the
    // text actually changed.
    parts_.search->setChangeHandler([this] {
      model_.setSearch(parts_.search->text());
      refresh();
    });
  }

  uikit::Composite& filterBox = bar.add<uikit::Composite>();
  filterBox.setBackground(kToolbarBackground);
  filterBox.setLayout(boxLayout(Orientation::Vertical, {0, 4, 0, 0}, 0, {}));
  filterBox.setFixedSize({114, 32});
  parts_.filter = &filterBox.add<uikit::ComboBox>();
  parts_.filter->setFont(kPageFont);
  // Index 0 matches the model's default filter_ of 0, so the combo and the model agree before the
  // first change.
  parts_.filter->setItems(std::vector<std::string>(kNodeFilterItems.begin(), kNodeFilterItems.end()));
  parts_.filter->setCurrentIndex(0);
  parts_.filter->setFixedSize({0, 28});
  parts_.filter->setChangeHandler([this] {
    model_.setFilter(parts_.filter->currentIndex());
    refresh();
  });
  // The combo's height settles only once the window has laid it out: fitted now and twice later.
  fitFilter();
  // The inner post is queued only once the outer one runs, so the second later fit happens after
  // the queue has handled the first.
  owner_.queue().post([this] {
    fitFilter();
    owner_.queue().post([this] { fitFilter(); });
  });
}

void NodesPage::fitFilter() {
  // Scales the target height of 28 to the combo's own DPI.
  if (parts_.filter != nullptr) fitComboToHeight(*parts_.filter, uikit::ScaleForDpi(28, parts_.filter->dpi()));
}

// Sets jobBox first; the labels and the bar follow, so a throw after 388 leaves jobBox set for the
// constructor's catch to hide and clear.
void NodesPage::buildJobCard(uikit::Composite& parent) {
  uikit::Composite& card = parent.add<uikit::Composite>();
  parts_.jobBox = &card;
  card.setBackground(kJobCardBackground);
  card.setLayout(boxLayout(Orientation::Vertical, {14, 10, 14, 10}, 8, {}));
  uikit::Composite& header = card.add<uikit::Composite>();
  header.setBackground(kJobCardBackground);
  header.setLayout(boxLayout(Orientation::Horizontal, {}, 10, {HorizontalAlignment::Left, VerticalAlignment::Center}));
  parts_.jobTitle = colouredLabel(header, colorText);
  parts_.jobTitle->setText("节点检测");
  parts_.jobTitle->setFont(uiTextFont(10, true));
  parts_.jobCount = colouredLabel(header, colorTextSecondary);
  header.addSpacer(uikit::Spacer::Greedy(Orientation::Horizontal));
  parts_.jobCancel = flatButton(header, "取消", 0);
  if (parts_.jobCancel != nullptr) {
    if (tips_) tips_->setText(*parts_.jobCancel, "取消当前的导入 / 检测任务");
    // Cancels through the state and refreshes at once so the job card reflects the cancel without
    // waiting for the next tick.
    parts_.jobCancel->Clicked().attach([this] {
      state_.CancelJob();
      refresh();
    });
  }
  parts_.jobBar = &card.add<uikit::ProgressBar>();
  parts_.jobBar->setFixedSize({0, 8});
  parts_.jobMeta = colouredLabel(card, colorTextSecondary);
  // Hidden until updateJob gets a job from the model.
  card.setVisible(false);
}

// Returns without a table when the frame has no body or the TableView throws; refresh and
// repaintChecks then skip the table.
void NodesPage::buildTable(uikit::Composite& parent) {
  const TableFrameParts frame = tableFrame(parent);
  if (frame.body == nullptr) return;
  frame.frame->setStretch(1);
  std::vector<uikit::TableColumn> columns;
  for (const nodeColumn& column : kNodeColumns) columns.push_back({std::string(column.title), column.width});
  try {
    parts_.table = &frame.body->add<uikit::TableView>(rows_, std::move(columns),
                                               uikit::TableOptions{.checkBoxes = true, .rowHeight = 40, .headerHeight = 44});
  } catch (const contracts::Error&) {
    parts_.table = nullptr;
    return;
  }
  parts_.table->setStretch(1);
  stripTableBorder(parts_.table);
  applyTableStyle(parts_.table);
  parts_.table->setFont(kPageFont);
  // The node is copied before editNode, so the pointer stays valid if a refresh during the action
  // rebuilds the model's rows.
  parts_.table->setActivationHandler([this](int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= model_.rows().size()) return;
    const NodeRecord node = model_.rows()[static_cast<std::size_t>(row)];
    editNode(&node);
  });
  parts_.table->setMenuHandler([this](const uikit::TableMenuEvent& event) { showMenu(event); });
  checkImages_ = installCenteredChecks(parts_.table, kTableColumnUnits);
  // After selectAll changes every shown node's flag without a table reset, the visible check
  // images are repainted.
  selectAll_ = attachHeaderCheck(parts_.table, [this](bool enabled) {
    report(model_.selectAll(enabled));
    repaintChecks();
  });
  parts_.selectAll = selectAll_.get();
}

void NodesPage::showMenu(const uikit::TableMenuEvent& event) {
  // Opens only on a row within the current rows.
  if (!event.row || static_cast<std::size_t>(*event.row) >= model_.rows().size()) return;
  // The node as it was when the menu opened: ticks inside the menu and the box may reset the rows.
  const NodeRecord node = model_.rows()[static_cast<std::size_t>(*event.row)];
  unsigned command = 0;
  try {
    uikit::PopupMenu menu;
    menu.addItem("编辑节点", kMenuEdit);
    menu.addItem("复制节点", kMenuCopy);
    menu.addItem("检测节点", kMenuTest);
    menu.addItem("删除节点", kMenuDelete);
    command = menu.show(*parts_.table, event.screenX, event.screenY);
  } catch (const contracts::Error&) {
    return;
  }
  switch (command) {
    case kMenuEdit: {
      // Only edit resolves the node here, since IDs can be renumbered after a delete; the other
      // entries pass the captured node to the model.
      const NodeRecord now = model_.current(node);
      editNode(&now);
      break;
    }
    case kMenuCopy:
      report(model_.copyNode(node, clipboard()));
      break;
    case kMenuTest:
      report(model_.testNode(node));
      break;
    case kMenuDelete:
      report(model_.deleteNode(node, confirm()));
      break;
    default:
      break;
  }
}

void NodesPage::refresh() {
  const bool changed = model_.refresh();
  updateMetrics();
  // Reset and repaint only when the rows differ; the header check and the job card are updated on
  // every call.
  if (changed && parts_.table != nullptr) {
    parts_.table->reset();
    repaintChecks();
  }
  updateSelection();
  updateJob();
}

void NodesPage::updateMetrics() {
  const nodeMetrics& metrics = model_.metrics();
  // Metrics equal to the shown ones cause no label updates.
  if (shownMetrics_ == metrics) return;
  shownMetrics_ = metrics;
  if (parts_.totalValue != nullptr) parts_.totalValue->setText(metrics.total);
  if (parts_.enabledValue != nullptr) parts_.enabledValue->setText(metrics.enabled);
  if (parts_.latencyValue != nullptr) parts_.latencyValue->setText(metrics.latency);
}

void NodesPage::updateSelection() {
  if (!selectAll_) return;
  // sync runs before setState, on every refresh.
  selectAll_->sync();
  selectAll_->setState(model_.selection());
}

void NodesPage::repaintChecks() {
  // Repaints only when the header check exists, its lv() is non-null and a table was made.
  if (selectAll_ && selectAll_->lv() != nullptr && parts_.table != nullptr) repaintVisibleChecks(*parts_.table);
}

void NodesPage::updateJob() {
  if (parts_.jobBox == nullptr) return;
  const std::optional<jobCardTexts> job = model_.job();
  // An unchanged job does nothing; nullopt hides the card.
  if (job == shownJob_) return;
  shownJob_ = job;
  if (!job) {
    parts_.jobBox->setVisible(false);
    return;
  }
  parts_.jobBox->setVisible(true);
  // The labels and the bar need no null checks: jobBox is non-null only when buildJobCard
  // finished, and it makes them all; jobCancel can still be null.
  parts_.jobTitle->setText(job->title);
  parts_.jobCount->setText(job->count);
  parts_.jobBar->setPosition(job->percent);
  parts_.jobMeta->setText(job->meta);
  if (parts_.jobCancel != nullptr) {
    // Each time a new job is shown, the cancel button is enabled again and its text reset to
    // kJobCancelText.
    parts_.jobCancel->SetEnabled(true);
    parts_.jobCancel->SetText(kJobCancelText);
  }
}

void NodesPage::report(const nodesOutcome& outcome) {
  // Blank text means no toast; the refresh still follows when the outcome asks for it.
  if (!contracts::IsBlank(outcome.text)) showToast(owner_, outcome.text, outcome.kind);
  if (outcome.refresh) refresh();
}

}  // namespace

std::unique_ptr<Page> newNodesPage(uikit::Composite& host, uikit::Window& owner, AppState& state) {
  return std::make_unique<NodesPage>(host, owner, state);
}

// Returns the first button registered with an equal text, or null when none matches.
UiButton* nodesPageParts::button(std::string_view text) const {
  for (const auto& [name, button] : buttons) {
    if (name == text) return button;
  }
  return nullptr;
}

std::optional<nodesPageParts> NodesPagePartsForTest(Page& page) {
  // The cast yields null for any page not made by newNodesPage, which gives nullopt; otherwise the
  // parts are returned by value.
  auto* nodes = dynamic_cast<NodesPage*>(&page);
  if (nodes == nullptr) return std::nullopt;
  return nodes->parts();
}

}  // namespace talvex::ui

/*
 * Builds the settings page's widgets and binds them to two models: a SettingsModel for modes, the
 * per-node stepper, process names and options, and a VMBoxModel for the VM box. Each user action
 * follows the same order: pull() copies the widget values into the model, the model runs the
 * operation, and show() writes the model's state back to the widgets. The VM box redraws through
 * showVMBox(), which compares the model's row and combo generations with the ones last shown. Work
 * that is posted to the window queue or run on a thread holds only alive_, a shared pointer that
 * the destructor nulls, so a late completion finds no page and does nothing.
 */
#include "ui/settings/win/settings_page.hpp"

#include <windows.h>

#include <thread>
#include <utility>

#include "contracts/error.hpp"
#include "contracts/format.hpp"
#include "crash/crash.hpp"
#include "crash/sites.hpp"
#include "repair/repair.hpp"
#include "ui/dialogs/win/confirm_box.hpp"
#include "ui/droptarget/win/drop_target.hpp"
#include "ui/frame/win/frame_guard.hpp"
#include "ui/pages/mode_choices.hpp"
#include "ui/pages/win/page_kit.hpp"
#include "ui/settings/scroll_math.hpp"
#include "ui/settings/settings_texts.hpp"
#include "ui/settings/vm_box_texts.hpp"
#include "ui/settings/vm_table.hpp"
#include "ui/theme/looks.hpp"
#include "ui/pages/win/table_style.hpp"
#include "ui/theme/win/cards.hpp"
#include "ui/theme/win/ui_button.hpp"
#include "ui/toast/win/toast.hpp"
#include "ui/ui/ui_trace.hpp"
#include "uikit/box_layout.hpp"
#include "uikit/dpi.hpp"
#include "uikit/spacer.hpp"
#include "uikit/win/check_box.hpp"
#include "uikit/win/combo_box.hpp"
#include "uikit/win/edit.hpp"
#include "uikit/win/label.hpp"
#include "uikit/win/open_file_dialog.hpp"
#include "uikit/win/popup_menu.hpp"
#include "uikit/win/radio_button.hpp"
#include "uikit/win/scroll_view.hpp"
#include "uikit/win/table_view.hpp"
#include "uikit/win/tool_tip.hpp"
#include "winapi/shortcut.hpp"

namespace talvex::ui {

namespace {

using uikit::BoxLayout;
using uikit::Orientation;
using uikit::Spacer;

constexpr uikit::Alignment kSettingsLeftCentre{uikit::HorizontalAlignment::Left, uikit::VerticalAlignment::Center};
constexpr uikit::Alignment kSettingsLeftTop{uikit::HorizontalAlignment::Left, uikit::VerticalAlignment::Top};
constexpr Colour kScrollBackground{246, 249, 253};
constexpr Colour kModeCardBody{232, 242, 255};
constexpr Colour kOptionCardBody{247, 249, 252};
// One height shared by the mode cards, the option cards and their check boxes, so every card row
// lines up.
constexpr int kCardHeight = 44;
constexpr int kProcessEditHeight = 104;
constexpr int kVMTableHeight = 230;
constexpr int kNodeComboWidth = 240;
constexpr int kNodeComboHeight = 28;

// Body text is size 10 and not bold; every label, check box, edit and table on the page uses this
// font.
uikit::FontSpec settingsBodyFont() { return uiTextFont(10, false); }

// A horizontal row with no margins, left-aligned and vertically centred; the spacing between
// children is the only thing that varies.
BoxLayout settingsRowLayout(int spacing) {
  return BoxLayout(Orientation::Horizontal).setMargins({0, 0, 0, 0}).setSpacing(spacing).setAlignment(kSettingsLeftCentre);
}

// A card body of the page's kind: a fixed height, a fill, and a row with 16-unit side margins.
uikit::Composite* settingsCardBody(uikit::Composite& parent, Colour fill, int spacing) {
  // Returns null when the card has no body; callers must then skip whatever would have gone inside
  // it.
  const CardParts card = cardNoSpacer(parent, 0);
  if (card.body == nullptr) return nullptr;
  card.body->setBackground(fill);
  card.body->setFixedSize({0, kCardHeight});
  card.body->setLayout(BoxLayout(Orientation::Horizontal).setMargins({16, 0, 16, 0}).setSpacing(spacing).setAlignment(kSettingsLeftCentre));
  return card.body;
}

// Turns a contracts::Error thrown by add<W> into null, so one failed widget does not stop the rest
// of the page from being built; every caller checks the result.
template <typename W, typename... Args>
W* tryAdd(uikit::Composite& parent, Args&&... args) {
  try {
    return &parent.add<W>(std::forward<Args>(args)...);
  } catch (const contracts::Error&) {
    return nullptr;
  }
}

// A composite in `parent` on the parent's fill (a toolkit composite without one shows the
// system's dialog colour).
uikit::Composite* settingsComposite(uikit::Composite& parent) {
  auto* made = tryAdd<uikit::Composite>(parent);
  // The new composite copies the parent's fill only when the parent has one; otherwise it stays
  // unset.
  if (made != nullptr && parent.background()) made->setBackground(*parent.background());
  return made;
}

// Whether the cursor lies over `widget`'s window (left and top edges inside, right and bottom not).
bool cursorOver(const uikit::Widget& widget, POINT& cursor) {
  RECT rect{};
  // GetWindowRect, GetCursorPos functions (winuser.h)
  if (widget.handle() == nullptr || !GetWindowRect(widget.handle(), &rect) || !GetCursorPos(&cursor)) return false;
  // Half-open test: a cursor at x == rect.right counts as outside, so two adjacent windows never
  // both claim the same point.
  return cursor.x >= rect.left && cursor.x < rect.right && cursor.y >= rect.top && cursor.y < rect.bottom;
}

void settingsRepaint(uikit::Widget* widget) {
  // TRUE also erases the background, which custom-filled widgets need after a colour or enabled
  // change; a widget without a window handle is skipped.
  if (widget != nullptr && widget->handle() != nullptr) InvalidateRect(widget->handle(), nullptr, TRUE);
}

}  // namespace

// Empty seams are first replaced by the system defaults, then the widgets are built. The models
// come after the widgets they depend on, and the window hooks are attached last, once every
// handler's target exists.
SettingsPage::SettingsPage(uikit::Composite& host, AppState& state, uikit::Window& owner, SettingsPageSeams seams)
    : state_(state), owner_(owner), seams_(std::move(seams)), alive_(std::make_shared<SettingsPage*>(this)) {
  if (!seams_.repair) seams_.repair = [] { return repair::Summary(repair::Run()); };
  if (!seams_.shortcuts) seams_.shortcuts = winapi::ResolveShortcutTarget;
  if (!seams_.chooseFile) {
    // filterIndex is 1-based, so 1 selects the first filter in kBrowseFilter. A dialog error
    // returns nullopt, which callers treat the same as a cancel.
    seams_.chooseFile = [](const uikit::Window& window) -> std::optional<std::string> {
      uikit::OpenFileDialog dialog;
      dialog.title = std::string(kBrowseTitle);
      dialog.filter = std::string(kBrowseFilter);
      dialog.filterIndex = 1;
      try {
        return dialog.show(&window);
      } catch (const contracts::Error&) {
        return std::nullopt;
      }
    };
  }

  const PageParts parts = newPage(host);
  // Without a page composite there is nothing to hang the sections on, so this is the only build
  // failure that throws; every later one just leaves a member null.
  if (parts.page == nullptr) throw contracts::Error("settings page could not be made");
  page_ = parts.page;
  // Layout stays suspended while the sections are added and resumes at the end of the build, so
  // the page is laid out once rather than after every child.
  page_->suspendLayout();
  // 12 above the title, as on the other pages: flush with the top it would touch the window's edge.
  if (parts.layout != nullptr) parts.layout->setSpacing(10).setMargins({18, 12, 18, 10});
  pageTitle(*page_, kSettingsTitle, {});

  uikit::Composite* sections = page_;
  // If the scroll view cannot be made, the sections go straight onto the page and the page simply
  // does not scroll.
  if ((scroll_ = tryAdd<uikit::ScrollView>(*page_)) != nullptr) {
    scroll_->setBackground(kScrollBackground);
    scroll_->setStretch(1);
    scroll_->content().setBackground(kScrollBackground);
    scroll_->content().setLayout(
        BoxLayout(Orientation::Vertical).setMargins({0, 2, 17, 12}).setSpacing(16).setAlignment(kSettingsLeftTop));
    sections = &scroll_->content();
  }
  // The default VM calls must exist before vmSeams() copies seams_.vm into the VMBoxModel.
  if (!seams_.vm) seams_.vm = std::make_shared<SystemVMCalls>(state_);
  // Before the box: its table shows the model's rows.
  vmModel_ = std::make_unique<VMBoxModel>(state_, vmSeams());
  buildModeBox(*sections);
  buildPerNodeRow(*sections);
  buildProcessBox(*sections);
  buildVMBox(*sections);
  buildOtherBox(*sections);
  // The action bar is added to page_, not to the scroll content, so Save and Repair stay in view
  // however far the sections scroll.
  buildActions(*page_);
  page_->resumeLayout();
  // Runs after resumeLayout, because the content bounds it checks are only settled once layout has
  // run.
  pinScrollContent();

  SettingsSeams modelSeams;
  modelSeams.repair = seams_.repair;
  modelSeams.shortcuts = seams_.shortcuts;
  modelSeams.notify = [this](ToastKind kind, std::string_view text) { showToast(owner_, text, kind); };
  // SettingsParts tells the model which of the edit, the per-node label and the process box were
  // actually created, so it can account for the ones that failed.
  model_ = std::make_unique<SettingsModel>(
      state_, std::move(modelSeams),
      SettingsParts{processEdit_ != nullptr, perNodeValueLabel_ != nullptr, processBox_ != nullptr});
  // Fills every widget from the two models; until this runs, the labels still show their
  // build-time placeholders.
  show();
  showVMBox();

  // Files dropped on the main window take the same path as files dropped on the process edit.
  owner_.setFileDropHandler([this](const uikit::FileDropEvent& event) { onDropFiles(event.paths); });
  allowDropsFromExplorer(owner_.handle());
  wheelHook() = [this](std::uintptr_t wParam) { return handleWheel(wParam); };
}

// The shell destroys the main window (and with it the widgets and the drop handler) before its
// pages, so only what outlives the window is undone here.
SettingsPage::~SettingsPage() {
  *alive_ = nullptr;
  // Clearing the hook stops the frame guard from calling handleWheel on a destroyed page; the
  // nulled alive_ above does the same for queued calls.
  wheelHook() = nullptr;
}

// The minimum is measured at the base DPI, so callers get an unscaled size.
uikit::Size SettingsPage::minimumSize() const { return page_->layoutItem(uikit::kBaseDpi).minimum; }

void SettingsPage::buildModeBox(uikit::Composite& parent) {
  const SectionParts section = sectionSettingsDivider(parent, kModeSectionTitle);
  if (section.body == nullptr) return;
  if (section.layout != nullptr) section.layout->setSpacing(8);
  // The tooltip host is made only once; if it fails, tips_ stays empty and the cards are built
  // without tips.
  if (!tips_) {
    try {
      tips_ = std::make_unique<uikit::ToolTip>(owner_);
    } catch (const contracts::Error&) {
      // The cards work without their tips.
    }
  }
  // modeRows_ is created with four rows and is indexed by the same i, so modeChoices must have no
  // more than four entries.
  for (std::size_t i = 0; i < modeChoices.size(); ++i) {
    const ModeChoice& choice = modeChoices[i];
    const CardParts card = cardNoSpacer(*section.body, 0);
    ModeRow& row = modeRows_[i];
    // outer is recorded even when the card has no body, but show() colours a frame only when inner
    // exists as well.
    row.outer = card.frame;
    if (card.body == nullptr) continue;
    row.inner = card.body;
    card.body->setBackground(kModeCardBody);
    card.body->setFixedSize({0, kCardHeight});
    card.body->setLayout(BoxLayout(Orientation::Horizontal).setMargins({16, 0, 16, 0}).setSpacing(10).setAlignment(kSettingsLeftCentre));
    row.radio = tryAdd<uikit::RadioButton>(*card.body, choice.label);
    // The greedy spacer pushes the radio against the card's left margin.
    card.body->addSpacer(Spacer::Greedy(Orientation::Horizontal));
    if (row.radio == nullptr) continue;
    row.radio->setFont(settingsBodyFont());
    // Each button is its group's only member: the page keeps exactly one checked.
    row.radio->setGroupStart(true);
    // The handler carries both the row index and the mode, so selectModeRadio can tick the right
    // button without looking the mode up again.
    row.radio->setClickHandler([this, i, mode = choice.mode] { selectModeRadio(static_cast<int>(i), mode); });
    if (tips_) tips_->setText(*row.radio, choice.tooltip);
  }
}

void SettingsPage::buildPerNodeRow(uikit::Composite& parent) {
  const SectionParts section = sectionWithDivider(parent, kPerNodeSectionTitle);
  perNodeBox_ = section.frame;
  if (section.body == nullptr) return;
  auto* row = settingsComposite(*section.body);
  if (row == nullptr) return;
  row->setLayout(settingsRowLayout(10));
  if (auto* caption = tryAdd<uikit::Label>(*row, kPerNodeCaption)) {
    caption->setTextColour(colorText);
    caption->setFont(settingsBodyFont());
  }
  if (auto* stepper = settingsComposite(*row)) {
    stepper->setLayout(settingsRowLayout(6));
    // The stepper buttons are fixed at 28 by 26, and the value square between them is 26 by 26, so
    // the three share one height.
    if (auto minus = newUIButton(*stepper, kStepperMinus, 28, 26, false)) perNodeMinus_ = *minus;
    // Starts at kPerNodeStart; show() then replaces it with the model's perNodeValue.
    if ((perNodeValueLabel_ = tryAdd<uikit::Label>(*stepper, std::to_string(kPerNodeStart))) != nullptr) {
      perNodeValueLabel_->setTextColour(colorText);
      perNodeValueLabel_->setFont(settingsBodyFont());
      perNodeValueLabel_->setFixedSize({26, 26});
      // SS_CENTER: the value sits in the middle of its square.
      SetWindowLongPtrW(perNodeValueLabel_->handle(), GWL_STYLE,
                        GetWindowLongPtrW(perNodeValueLabel_->handle(), GWL_STYLE) | SS_CENTER | SS_CENTERIMAGE);
    }
    if (auto plus = newUIButton(*stepper, kStepperPlus, 28, 26, false)) perNodePlus_ = *plus;
    // Each click moves the value by exactly one step; the model decides the range and enables or
    // disables the buttons to match.
    if (perNodeMinus_ != nullptr) perNodeMinus_->Clicked().attach([this] { stepPerNode(-1); });
    if (perNodePlus_ != nullptr) perNodePlus_->Clicked().attach([this] { stepPerNode(+1); });
  }
  row->addSpacer(Spacer::Greedy(Orientation::Horizontal));
}

void SettingsPage::buildProcessBox(uikit::Composite& parent) {
  const SectionParts section = sectionSettingsDivider(parent, kProcessSectionTitle);
  processBox_ = section.frame;
  if (section.body == nullptr) return;
  // The count line starts from the default target list; show() overwrites it with
  // model_->processCount().
  processCount_ = mutedLabel(*section.body, processCountLine(core::DefaultTargetProcesses.size()));
  if (auto* holder = settingsComposite(*section.body)) {
    // Both the holder and the multi-line edit are fixed at kProcessEditHeight, so long lists
    // scroll inside the edit instead of making the section taller.
    holder->setFixedSize({0, kProcessEditHeight});
    holder->setLayout(BoxLayout(Orientation::Vertical).setMargins({0, 0, 0, 0}).setSpacing(0));
    if ((processEdit_ = tryAdd<uikit::Edit>(*holder, uikit::EditLines::Multiple)) != nullptr) {
      processEdit_->setFixedSize({0, kProcessEditHeight});
      processEdit_->setStretch(1);
      processEdit_->setFont(settingsBodyFont());
      // The drop target is registered on the edit's own window, so drops onto the edit reach
      // onDropFiles as well.
      installDropTarget(processEdit_->handle(),
                        [this](const std::vector<std::string>& paths) { onDropFiles(paths); });
    }
  }
  mutedLabel(*section.body, kProcessHint);
  if (auto* row = settingsComposite(*section.body)) {
    row->setLayout(settingsRowLayout(10));
    browseButton_ = flatButton(*row, kBrowseButton, 0);
    if (browseButton_ != nullptr) browseButton_->Clicked().attach([this] { browseProcess(); });
    mutedLabel(*row, kBrowseNote);
    row->addSpacer(Spacer::Greedy(Orientation::Horizontal));
  }
}

// Returns null if either the card or the check box fails. The spacer is added even when the box
// fails, so the card keeps its shape.
uikit::CheckBox* SettingsPage::checkRow(uikit::Composite& parent, std::string_view text) {
  uikit::Composite* body = settingsCardBody(parent, kOptionCardBody, 6);
  if (body == nullptr) return nullptr;
  auto* box = tryAdd<uikit::CheckBox>(*body, text);
  body->addSpacer(Spacer::Greedy(Orientation::Horizontal));
  if (box == nullptr) return nullptr;
  box->setFixedSize({0, kCardHeight});
  box->setFont(settingsBodyFont());
  return box;
}

VMBoxSeams SettingsPage::vmSeams() {
  VMBoxSeams seams;
  seams.calls = seams_.vm;
  // The completion runs on the window thread; the widgets follow it when the page is still there.
  seams.post = [queue = owner_.queue(), alive = alive_](std::function<void()> call) {
    queue.post([call = std::move(call), alive] {
      call();
      if (*alive != nullptr) (*alive)->showVMBox();
    });
  };
  seams.notify = [this](ToastKind kind, std::string_view text) { showToast(owner_, text, kind); };
  // Feedback is written to the model as well as to the label, so a later show() does not replace
  // it with older model text.
  seams.feedback = [this](std::string_view text) {
    if (model_) model_->setFeedback(std::string(text));
    if (feedback_ != nullptr) feedback_->setText(std::string(text));
  };
  // The remaining seams capture this; the VMBoxModel that calls them is owned by the page and dies
  // with it.
  seams.confirm = [this](std::string_view title, std::string_view text) { return confirmBox(&owner_, title, text); };
  return seams;
}

void SettingsPage::buildVMBox(uikit::Composite& parent) {
  const SectionParts section = sectionWithFont(parent, kVMBoxTitle);
  vmBox_ = section.frame;
  if (section.body == nullptr) return;
  vmSummary_ = mutedLabel(*section.body, kVMNotScanned);
  if (auto* row = settingsComposite(*section.body)) {
    row->setLayout(settingsRowLayout(8));
    if ((vmScan_ = flatButton(*row, kVMScanButton, 0)) != nullptr) {
      vmScan_->Clicked().attach([this] {
        // true is passed to startScan; showVMBox runs at once so the summary and buttons reflect
        // the started scan before the scan finishes.
        vmModel_->startScan(true);
        showVMBox();
      });
    }
    if ((vmConfigure_ = primaryButton(*row, kVMConfigureButton, 0)) != nullptr) {
      vmConfigure_->Clicked().attach([this] { configureVMs(); });
    }
    if ((vmRemove_ = flatButton(*row, kVMRemoveButton, 0)) != nullptr) {
      vmRemove_->Clicked().attach([this] {
        if (vmTable_ == nullptr) return;
        // currentRow() may be empty when nothing is selected; the model receives the optional and
        // decides what that means.
        vmModel_->removeVM(vmTable_->currentRow());
        showVMBox();
      });
    }
    if (auto* caption = tryAdd<uikit::Label>(*row, kVMBindCaption)) {
      caption->setTextColour(colorText);
      caption->setFont(settingsBodyFont());
    }
    if ((nodeCombo_ = tryAdd<uikit::ComboBox>(*row)) != nullptr) {
      nodeCombo_->setFont(settingsBodyFont());
      nodeCombo_->setFixedSize({kNodeComboWidth, kNodeComboHeight});
      nodeCombo_->setChangeHandler([this] { onNodeComboChanged(); });
      // The closed combo's height settles once the window has laid it out: fitted now and later.
      const auto fit = [this] {
        if (nodeCombo_ != nullptr) fitComboToHeight(*nodeCombo_, uikit::ScaleForDpi(kNodeComboHeight, nodeCombo_->dpi()));
      };
      fit();
      owner_.queue().post([fit, alive = alive_] {
        // The queued fit checks alive first, so a page destroyed before the queue runs is never
        // touched.
        if (*alive != nullptr) fit();
      });
    }
    row->addSpacer(Spacer::Greedy(Orientation::Horizontal));
  }
  buildVMTable(*section.body);
  mutedLabel(*section.body, kVMBoxHint);
}

void SettingsPage::buildVMTable(uikit::Composite& parent) {
  const TableFrameParts frame = tableFrame(parent);
  if (frame.body == nullptr) return;
  frame.frame->setFixedSize({0, kVMTableHeight});
  std::vector<uikit::TableColumn> columns;
  // Column titles and widths come from kVMColumns in order; the table reads its cells from
  // vmModel_->table(), so vmModel_ must already exist.
  for (const vmColumn& column : kVMColumns) columns.push_back({std::string(column.title), column.width});
  try {
    vmTable_ = &frame.body->add<uikit::TableView>(vmModel_->table(), std::move(columns),
                                                  uikit::TableOptions{.rowHeight = 32, .headerHeight = 36});
  } catch (const contracts::Error&) {
    vmTable_ = nullptr;
    return;
  }
  vmTable_->setStretch(1);
  stripTableBorder(vmTable_);
  applyTableStyle(vmTable_);
  vmTable_->setFont(settingsBodyFont());
  // The selection handler ignores the row it is passed and reads currentRow() itself, the same as
  // the activation handler below.
  vmTable_->setSelectionHandler([this](std::optional<int>) { onVMSelection(); });
  vmTable_->setActivationHandler([this](int) {
    if (vmTable_ == nullptr) return;
    if (const std::optional<int> row = vmTable_->currentRow()) showVMNodePicker(*row);
  });
}

void SettingsPage::onVMSelection() {
  // vmUpdating_ is set while the page itself resets the table or the combo, so events those
  // changes fire are ignored here.
  if (vmUpdating_ || vmTable_ == nullptr || nodeCombo_ == nullptr) return;
  syncNodeComboSelection();
  const std::optional<int> row = vmTable_->currentRow();
  // A selection made by clicking in the node column opens the picker straight away; a selection
  // made elsewhere only syncs the combo.
  if (row && cursorOnVMNodeColumn()) showVMNodePicker(*row);
}

void SettingsPage::syncNodeComboSelection() {
  if (nodeCombo_ == nullptr || vmTable_ == nullptr) return;
  // The previous flag is saved and restored rather than cleared, so a call nested inside another
  // guarded update leaves the outer guard in place.
  const bool was = std::exchange(vmUpdating_, true);
  const int index = vmModel_->comboIndexFor(vmTable_->currentRow());
  if (nodeCombo_->currentIndex() != index) nodeCombo_->setCurrentIndex(index);
  vmUpdating_ = was;
}

bool SettingsPage::cursorOnVMNodeColumn() const {
  if (vmTable_ == nullptr || vmTable_->listView() == nullptr) return false;
  RECT rect{};
  POINT cursor{};
  // GetCursorPos, GetWindowRect functions (winuser.h): screen coordinates, as the columns' start is
  // measured from the list's left edge.
  if (!GetCursorPos(&cursor) || !GetWindowRect(vmTable_->listView(), &rect)) return false;
  // Column geometry is left to ui::cursorOnVMNodeColumn, which is given the list's screen
  // rectangle and the table's DPI.
  return ui::cursorOnVMNodeColumn(cursor.x, cursor.y, {rect.left, rect.top, rect.right, rect.bottom}, vmTable_->dpi());
}

void SettingsPage::showVMNodePicker(int row) {
  // The entries as the menu shows them: the tick goes on inside the menu's loop and may rebuild
  // the rows or the library meanwhile.
  const std::optional<VMBoxModel::Picker> picker = vmModel_->pickerFor(row);
  if (!picker) return;
  unsigned command = 0;
  try {
    uikit::PopupMenu menu;
    // Item ids are index + 1, so entry 0 gets id 1 and the id 0 never names an entry; pickerChosen
    // receives the id together with the picker it was built from.
    for (std::size_t i = 0; i < picker->entries.size(); ++i) {
      menu.addItem(picker->entries[i].label, static_cast<unsigned>(i + 1), i == picker->checked);
    }
    command = menu.showAtCursor(owner_);
  } catch (const contracts::Error&) {
    return;
  }
  vmModel_->pickerChosen(*picker, command);
  showVMBox();
}

void SettingsPage::onNodeComboChanged() {
  // The same guard as onVMSelection: while the page is refilling the combo itself, the change is
  // not passed on to the model.
  if (vmUpdating_ || vmTable_ == nullptr || nodeCombo_ == nullptr) return;
  vmModel_->onNodeComboChanged(vmTable_->currentRow(), nodeCombo_->currentIndex());
  showVMBox();
}

void SettingsPage::configureVMs() {
  vmModel_->configureVMs();
  showVMBox();
}

void SettingsPage::showVMBox() {
  // The summary is rewritten only when its text has changed.
  if (vmSummary_ != nullptr && vmSummary_->text() != vmModel_->summary()) vmSummary_->setText(vmModel_->summary());
  // enabled equal to configuring means the button disagrees with the model. For example,
  // configuring true with the button still enabled leads to SetEnabled(false) and a repaint.
  if (vmConfigure_ != nullptr && vmConfigure_->enabled == vmModel_->configuring()) {
    vmConfigure_->SetEnabled(!vmModel_->configuring());
    settingsRepaint(vmConfigure_);
  }
  bool resync = false;
  // The combo is refilled only when the model's combo generation has moved since the last refill;
  // items set under vmUpdating_ fire no handler.
  if (nodeCombo_ != nullptr && shownCombo_ != vmModel_->comboGeneration()) {
    shownCombo_ = vmModel_->comboGeneration();
    std::vector<std::string> labels;
    labels.reserve(vmModel_->comboEntries().size());
    for (const nodeMenuItem& entry : vmModel_->comboEntries()) labels.push_back(entry.label);
    const bool was = std::exchange(vmUpdating_, true);
    nodeCombo_->setItems(labels);
    vmUpdating_ = was;
    resync = true;
  }
  // The table is reset only when the row generation has changed. Either kind of refresh clears the
  // selections, so the combo is synced to the current row afterwards.
  if (vmTable_ != nullptr && shownRows_ != vmModel_->rowsGeneration()) {
    shownRows_ = vmModel_->rowsGeneration();
    const bool was = std::exchange(vmUpdating_, true);
    vmTable_->reset();
    vmUpdating_ = was;
    resync = true;
  }
  if (resync) syncNodeComboSelection();
}

void SettingsPage::buildOtherBox(uikit::Composite& parent) {
  const SectionParts section = sectionSettingsDivider(parent, kOtherSectionTitle);
  otherBox_ = section.frame;
  if (section.body == nullptr) return;
  // A wider 12-unit gap between option cards than the 8 used by the mode cards.
  if (section.layout != nullptr) section.layout->setSpacing(12);
  blockLocal_ = checkRow(*section.body, kBlockLocalText);
  startup_ = checkRow(*section.body, kStartupText);
  virtualHW_ = checkRow(*section.body, kVirtualHWText);
  subIndependent_ = checkRow(*section.body, kSubIndependentText);
  remoteDNS_ = checkRow(*section.body, kRemoteDNSText);
}

void SettingsPage::buildActions(uikit::Composite& parent) {
  const CardParts card = cardNoSpacer(parent, 0);
  if (card.body == nullptr) return;
  card.body->setLayout(BoxLayout(Orientation::Horizontal).setMargins({14, 2, 14, 2}).setSpacing(10).setAlignment(kSettingsLeftCentre));
  // The feedback label stretches between 360 and 860 wide at a fixed height of 20, taking the
  // space the greedy spacer leaves beside the buttons.
  if ((feedback_ = tryAdd<uikit::Label>(*card.body, "")) != nullptr) {
    feedback_->setTextColour(colorTextSecondary);
    feedback_->setMinimumSize({360, 20});
    feedback_->setMaximumSize({860, 20});
    feedback_->setStretch(1);
    // A long notice, such as a configuration's summary, ends in "…" instead of widening the page
    // past its buttons.
    feedback_->setEndEllipsis();
  }
  card.body->addSpacer(Spacer::Greedy(Orientation::Horizontal));
  repairButton_ = flatButton(*card.body, kRepairButton, 0);
  if (repairButton_ != nullptr) repairButton_->Clicked().attach([this] { onRepair(); });
  saveButton_ = primaryButton(*card.body, kSaveButton, 0);
  if (saveButton_ != nullptr) saveButton_->Clicked().attach([this] { onSave(); });
}

void SettingsPage::pull() {
  // Only widgets that were created are read, so a failed widget leaves its model value as it was.
  // The mode is not read here; selectModeRadio passes it in directly.
  if (processEdit_ != nullptr) model_->setEditText(processEdit_->text());
  SettingsOptions& options = model_->options;
  if (blockLocal_ != nullptr) options.blockLocal = blockLocal_->checked();
  if (startup_ != nullptr) options.startup = startup_->checked();
  if (virtualHW_ != nullptr) options.virtualHW = virtualHW_->checked();
  if (subIndependent_ != nullptr) options.subIndependent = subIndependent_->checked();
  if (remoteDNS_ != nullptr) options.remoteDNS = remoteDNS_->checked();
}

void SettingsPage::show() {
  // updating_ makes selectModeRadio ignore any clicks that the setChecked calls below may trigger.
  updating_ = true;
  const contracts::ProxyMode mode = model_->mode();
  for (std::size_t i = 0; i < modeRows_.size(); ++i) {
    const ModeRow& row = modeRows_[i];
    const bool chosen = modeChoices[i].mode == mode;
    if (row.radio != nullptr && row.radio->checked() != chosen) row.radio->setChecked(chosen);
    if (row.outer != nullptr && row.inner != nullptr) {
      // The outer frame acts as the card's border: the accent colour for the chosen mode and the
      // plain border colour for the others.
      row.outer->setBackground(chosen ? colorAccent : colorBorder);
      settingsRepaint(row.outer);
    }
  }
  if (perNodeValueLabel_ != nullptr) perNodeValueLabel_->setText(std::to_string(model_->perNodeValue()));
  if (perNodeMinus_ != nullptr) {
    perNodeMinus_->SetEnabled(model_->minusEnabled());
    settingsRepaint(perNodeMinus_);
  }
  if (perNodePlus_ != nullptr) {
    perNodePlus_->SetEnabled(model_->plusEnabled());
    settingsRepaint(perNodePlus_);
  }
  // Visibility changes only when the model disagrees with the widget, and a layout is requested
  // only then, so showing processBox_ and vmBox_ in turn swaps them without extra layout passes.
  if (processBox_ != nullptr && processBox_->visible() != model_->processBoxVisible()) {
    processBox_->setVisible(model_->processBoxVisible());
    page_->requestLayout();
  }
  if (vmBox_ != nullptr && vmBox_->visible() != model_->vmBoxVisible()) {
    vmBox_->setVisible(model_->vmBoxVisible());
    page_->requestLayout();
  }
  if (processCount_ != nullptr) processCount_->setText(model_->processCount());
  // The edit is rewritten only when its text differs from the model's, so an unchanged list is
  // left alone.
  if (processEdit_ != nullptr && processEdit_->text() != model_->editText()) processEdit_->setText(model_->editText());
  const SettingsOptions& options = model_->options;
  if (blockLocal_ != nullptr) {
    blockLocal_->setChecked(options.blockLocal);
    // blockLocal and subIndependent are also enabled or disabled as a pair, through
    // localOptionsEnabled.
    blockLocal_->setEnabled(model_->localOptionsEnabled());
  }
  if (startup_ != nullptr) startup_->setChecked(options.startup);
  if (virtualHW_ != nullptr) virtualHW_->setChecked(options.virtualHW);
  if (subIndependent_ != nullptr) {
    subIndependent_->setChecked(options.subIndependent);
    subIndependent_->setEnabled(model_->localOptionsEnabled());
  }
  if (remoteDNS_ != nullptr) remoteDNS_->setChecked(options.remoteDNS);
  if (feedback_ != nullptr && feedback_->text() != model_->feedback()) feedback_->setText(model_->feedback());
  // The repair button is enabled or disabled and repainted only when it disagrees with the model,
  // such as while a repair is running.
  if (repairButton_ != nullptr && repairButton_->enabled != model_->repairEnabled()) {
    repairButton_->SetEnabled(model_->repairEnabled());
    settingsRepaint(repairButton_);
  }
  updating_ = false;
}

void SettingsPage::selectModeRadio(int index, contracts::ProxyMode mode) {
  if (updating_) return;
  // Every radio is the start of its own group, so the page itself unchecks all but the clicked
  // one.
  for (std::size_t i = 0; i < modeRows_.size(); ++i) {
    uikit::RadioButton* radio = modeRows_[i].radio;
    if (radio == nullptr) continue;
    const bool chosen = static_cast<int>(i) == index;
    if (radio->checked() != chosen) radio->setChecked(chosen);
    settingsRepaint(radio);
  }
  pull();
  model_->applyMode(mode);
  show();
}

void SettingsPage::stepPerNode(int delta) {
  pull();
  model_->stepPerNode(delta);
  show();
}

void SettingsPage::browseProcess() {
  // Without the edit there is nowhere to show the result, so the dialog is never opened; a cancel
  // returns before the model is touched.
  if (processEdit_ == nullptr) return;
  const std::optional<std::string> chosen = seams_.chooseFile(owner_);
  if (!chosen) return;
  pull();
  model_->appendProcessTargets({*chosen});
  show();
}

void SettingsPage::onDropFiles(const std::vector<std::string>& paths) {
  pull();
  model_->onDropFiles(paths);
  show();
}

void SettingsPage::onSave() {
  pull();
  model_->onSave();
  show();
}

void SettingsPage::onRepair() {
  // Ignored while the model has repair disabled; otherwise the user must confirm before anything
  // changes.
  if (!model_->repairEnabled()) return;
  if (!confirmBox(&owner_, kRepairButton, kRepairConfirmText)) return;
  pull();
  // repairStarted comes before the thread starts, so show() already reflects the running repair
  // when the task begins.
  model_->repairStarted();
  show();
  // The tools may take minutes: they run on a task, and the outcome comes back through the queue.
  // The task holds copies only; a page gone by then is told nothing, and a queue whose window is
  // gone drops the call.
  std::thread([queue = owner_.queue(), run = seams_.repair, alive = alive_] {
    std::optional<std::string> summary;
    // The summary is filled only by the run under crash::Handle, and it is copied into the posted
    // call, so the thread keeps no reference once it ends.
    crash::Handle(crash::kSiteUiRepair, [&] { summary = run(); });
    queue.post([alive, summary] {
      if (*alive != nullptr) (*alive)->repairDone(summary);
    });
  }).detach();
}

void SettingsPage::repairDone(const std::optional<std::string>& summary) {
  // What was typed meanwhile goes to the model first, or show() would put the older text back.
  pull();
  model_->repairFinished(summary);
  show();
}

// If the content's offset does not match the pinned position, the position is set again. For
// example, with position 40 and pinned 40 but content.y at 0, setPosition(40) moves the content
// back to -40.
void SettingsPage::pinScrollContent() {
  if (scroll_ == nullptr) return;
  const int position = scroll_->position();
  const int pinned = pinnedPosition(position);
  const uikit::Rect content = scroll_->content().bounds();
  if (pinned != position || content.y != -pinned) scroll_->setPosition(pinned);
}

void SettingsPage::refresh() {
  // Does nothing while the page or any of its ancestor windows is hidden, so the VM model's
  // refresh runs only while the page can be seen.
  const bool shown = page_->visible() && page_->handle() != nullptr && IsWindowVisible(page_->handle());
  if (!shown) return;
  pinScrollContent();
  vmModel_->refresh(true);
  showVMBox();
}

bool SettingsPage::handleWheel(std::uintptr_t wParam) {
  uiTrace("wheel: sink called");
  // Returning false lets the caller handle the wheel itself; this happens when the page has no
  // scroll view or cannot be seen.
  if (scroll_ == nullptr || page_->handle() == nullptr || !IsWindowVisible(page_->handle())) {
    uiTrace("wheel: skip (not visible)");
    return false;
  }
  POINT cursor{};
  if (!cursorOver(*scroll_, cursor)) return false;
  // The high word is signed, so a wParam whose high word is 0xFF88 gives -120, one notch toward
  // the user.
  const int delta = static_cast<short>(HIWORD(wParam));
  const ScrollPlace place{scroll_->position(), scroll_->maximumPosition()};
  uiTrace(contracts::Format("wheel: delta=%d pos=%d max=%d ok=%v cursor=%d,%d", delta, place.position, place.maximum,
                            true, static_cast<int>(cursor.x), static_cast<int>(cursor.y)));
  const WheelMove move = wheelMove(place, delta);
  // When wheelMove reports the notch unused, the page returns false and the position stays
  // unchanged.
  if (!move.used) return false;
  scroll_->setPosition(move.position);
  return true;
}

std::unique_ptr<Page> newSettingsPage(uikit::Composite& host, AppState& state, uikit::Window& owner,
                                      SettingsPageSeams seams) {
  // Builds the page through the constructor above, which throws contracts::Error when the page
  // composite cannot be made.
  return std::make_unique<SettingsPage>(host, state, owner, std::move(seams));
}

}  // namespace talvex::ui

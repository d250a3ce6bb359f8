// The settings page ("程序设置"): the proxy-mode cards, the windows-per-node stepper, the process
// names with their drop target and file browser (or, in VM mode, the VM box), the five options and
// the action bar, bound to a SettingsModel and a VMBoxModel that do the work. A mode click saves at
// once; the rest waits for "保存设置". Network repair ("ui.repair"), the VM scan ("ui.vmScan") and
// the one-click VM configuration ("ui.configureVMs") run on tasks and come back through the window's
// queue (the scan through a slot the tick takes). The page sets the frame guard's wheelHook (cleared when it goes) and the main window's
// drop handler to itself; the window it is given must not outlive the page's handlers' use. Windows builds only; window thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/settings/settings_model.hpp"
#include "ui/settings/vm_box_calls.hpp"
#include "ui/settings/vm_box_model.hpp"
#include "ui/state/app_state.hpp"
#include "ui/ui/page.hpp"
#include "uikit/win/composite.hpp"
#include "uikit/win/window.hpp"

namespace talvex::uikit {
class CheckBox;
class ComboBox;
class Edit;
class Label;
class RadioButton;
class ScrollView;
class TableView;
class ToolTip;
}  // namespace talvex::uikit

namespace talvex::ui {

class UiButton;

// What the page reaches the system through; every empty one takes the system's own.
struct SettingsPageSeams {
  RepairRunner repair;               // repair::Summary(repair::Run())
  core::ShortcutResolver shortcuts;  // winapi::ResolveShortcutTarget
  // The open-file dialog: the chosen path, or none for cancel or a dialog error.
  std::function<std::optional<std::string>(const uikit::Window& owner)> chooseFile;
  // The VM functions and the engine the VM box uses: SystemVMCalls over the state.
  std::shared_ptr<VMBoxCalls> vm;
};

class SettingsPage : public Page {
 public:
  // Throws contracts::Error when the page composite cannot be made.
  SettingsPage(uikit::Composite& host, AppState& state, uikit::Window& owner, SettingsPageSeams seams);
  ~SettingsPage() override;

  uikit::Composite* window() override { return page_; }
  // Keeps the scroll content pinned while the page shows; in VM mode the VM box's tick.
  void refresh() override;
  uikit::Size minimumSize() const override;
  // The one-click VM configuration ("一键配置虚拟机IP").
  void configureVMs() override;

  // A wheel message's first parameter: true when the page scrolled (or took a part of a notch).
  bool handleWheel(std::uintptr_t wParam);
  void onDropFiles(const std::vector<std::string>& paths);

  // For tests: the widgets, null when they could not be made.
  uikit::ScrollView* scrollView() const { return scroll_; }
  uikit::Edit* processEdit() const { return processEdit_; }
  uikit::Composite* processBox() const { return processBox_; }
  uikit::Composite* modeFrame(int row) const { return modeRows_[static_cast<std::size_t>(row)].outer; }
  uikit::RadioButton* modeButton(int row) const { return modeRows_[static_cast<std::size_t>(row)].radio; }
  uikit::CheckBox* startupBox() const { return startup_; }
  UiButton* repairButton() const { return repairButton_; }
  UiButton* saveButton() const { return saveButton_; }
  UiButton* browseButton() const { return browseButton_; }
  uikit::Label* feedbackLabel() const { return feedback_; }
  const SettingsModel& model() const { return *model_; }
  uikit::Composite* vmBox() const { return vmBox_; }
  uikit::Label* vmSummaryLabel() const { return vmSummary_; }
  UiButton* vmScanButton() const { return vmScan_; }
  UiButton* vmConfigureButton() const { return vmConfigure_; }
  UiButton* vmRemoveButton() const { return vmRemove_; }
  uikit::ComboBox* nodeCombo() const { return nodeCombo_; }
  uikit::TableView* vmTable() const { return vmTable_; }
  const VMBoxModel& vmModel() const { return *vmModel_; }

 private:
  struct ModeRow {
    uikit::Composite* outer = nullptr;
    uikit::Composite* inner = nullptr;
    uikit::RadioButton* radio = nullptr;
  };

  void buildModeBox(uikit::Composite& parent);
  void buildPerNodeRow(uikit::Composite& parent);
  void buildProcessBox(uikit::Composite& parent);
  void buildVMBox(uikit::Composite& parent);
  void buildVMTable(uikit::Composite& parent);
  VMBoxSeams vmSeams();
  void buildOtherBox(uikit::Composite& parent);
  uikit::CheckBox* checkRow(uikit::Composite& parent, std::string_view text);
  void buildActions(uikit::Composite& parent);

  void selectModeRadio(int index, contracts::ProxyMode mode);
  void stepPerNode(int delta);
  void browseProcess();
  void onRepair();
  void repairDone(const std::optional<std::string>& summary);
  void onSave();
  void pinScrollContent();

  // The VM box's handlers and its view of the VMBoxModel.
  void onVMSelection();
  void syncNodeComboSelection();
  bool cursorOnVMNodeColumn() const;
  void showVMNodePicker(int row);
  void onNodeComboChanged();
  void showVMBox();

  // Hands the widgets' values to the model before an operation, and shows its state after one.
  void pull();
  void show();

  AppState& state_;
  uikit::Window& owner_;
  SettingsPageSeams seams_;
  std::unique_ptr<SettingsModel> model_;
  uikit::Composite* page_ = nullptr;
  uikit::ScrollView* scroll_ = nullptr;
  std::vector<ModeRow> modeRows_ = std::vector<ModeRow>(4);
  uikit::Composite* perNodeBox_ = nullptr;
  uikit::Label* perNodeValueLabel_ = nullptr;
  UiButton* perNodeMinus_ = nullptr;
  UiButton* perNodePlus_ = nullptr;
  uikit::Composite* processBox_ = nullptr;
  uikit::Label* processCount_ = nullptr;
  uikit::Edit* processEdit_ = nullptr;
  UiButton* browseButton_ = nullptr;
  uikit::Composite* otherBox_ = nullptr;
  uikit::CheckBox* blockLocal_ = nullptr;
  uikit::CheckBox* startup_ = nullptr;
  uikit::CheckBox* virtualHW_ = nullptr;
  uikit::CheckBox* subIndependent_ = nullptr;
  uikit::CheckBox* remoteDNS_ = nullptr;
  uikit::Label* feedback_ = nullptr;
  UiButton* repairButton_ = nullptr;
  UiButton* saveButton_ = nullptr;
  uikit::Composite* vmBox_ = nullptr;
  uikit::Label* vmSummary_ = nullptr;
  UiButton* vmScan_ = nullptr;
  UiButton* vmConfigure_ = nullptr;
  UiButton* vmRemove_ = nullptr;
  uikit::ComboBox* nodeCombo_ = nullptr;
  uikit::TableView* vmTable_ = nullptr;
  std::unique_ptr<VMBoxModel> vmModel_;
  std::uint64_t shownRows_ = 0;   // the model's generations the widgets show
  std::uint64_t shownCombo_ = 0;
  bool vmUpdating_ = false;  // selection and combo events of our own do nothing
  std::unique_ptr<uikit::ToolTip> tips_;
  bool updating_ = false;
  // Null once the page is gone: a repair that ends after it finds nobody to tell.
  std::shared_ptr<SettingsPage*> alive_;
};

// The shell's builder of the settings page.
std::unique_ptr<Page> newSettingsPage(uikit::Composite& host, AppState& state, uikit::Window& owner,
                                      SettingsPageSeams seams = {});

}  // namespace talvex::ui

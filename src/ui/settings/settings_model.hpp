// SettingsModel: what the settings page computes, without its widgets. It holds the page's copy of
// the profile's editable parts (the stepper, each mode's process text, the five options, the VM
// rules) over the application state, decides what shows in which mode, and carries out mode clicks,
// saves and added files. The window side (win/settings_page) binds widgets to it: it hands the
// edit's text in before each operation and shows the outcome after. Window thread only; the repair
// seam runs on a task of the view's.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contracts/models.hpp"
#include "core/process_target.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toast/toast_geometry.hpp"

namespace talvex::ui {

// Network repair, run start to end: its summary text. Called off the window thread.
using RepairRunner = std::function<std::string()>;
// Shows a toast over the page's window.
using NoticeSink = std::function<void(ToastKind kind, std::string_view text)>;

// What only the running system has.
struct SettingsSeams {
  RepairRunner repair;               // empty: the repair button does nothing
  core::ShortcutResolver shortcuts;  // empty: shortcuts cannot be followed
  NoticeSink notify;                 // empty: toasts are dropped
  std::function<contracts::Time()> now;  // the feedback's clock; empty: contracts::Now
};

// The five options as their check boxes show them.
struct SettingsOptions {
  bool blockLocal = false;
  bool startup = false;
  bool virtualHW = true;  // checked means VirtualHardwareDisabled is false
  bool subIndependent = false;
  bool remoteDNS = false;

  friend bool operator==(const SettingsOptions&, const SettingsOptions&) = default;
};

// The widgets the view could make; what is missing takes its operations with it.
struct SettingsParts {
  bool edit = true;        // without it: no names are read, added or saved
  bool valueLabel = true;  // without it: load leaves the stepper at 3
  bool processBox = true;  // without it: no drop notice
};

inline constexpr std::int32_t kPerNodeStart = 3;
inline constexpr std::int32_t kPerNodeLeast = 1;
inline constexpr std::int32_t kPerNodeMost = 10;

class SettingsModel {
 public:
  // Loads the stored profile (newSettingsPage's step 8) with the parts the view made.
  SettingsModel(AppState& state, SettingsSeams seams, SettingsParts parts = {});

  // The stored profile's mode: every operation reads it afresh.
  contracts::ProxyMode mode() const;

  // Shown state.
  std::int32_t perNodeValue() const { return perNodeValue_; }
  bool minusEnabled() const { return perNodeValue_ > kPerNodeLeast; }
  bool plusEnabled() const { return perNodeValue_ < kPerNodeMost; }
  bool processBoxVisible() const { return mode() != contracts::ProxyMode::kVM; }
  bool vmBoxVisible() const { return mode() == contracts::ProxyMode::kVM; }
  bool localOptionsEnabled() const { return processBoxVisible(); }  // blockLocal and subIndependent
  const std::string& processCount() const { return processCount_; }
  const std::string& feedback() const { return feedback_; }
  // The VM box speaks through the same feedback line.
  void setFeedback(std::string text) { feedback_ = std::move(text); }
  bool repairEnabled() const { return !repairing_; }

  // The edit's text: what the view shows, and what the user typed, handed in before each operation.
  const std::string& editText() const { return editText_; }
  void setEditText(std::string text) { editText_ = std::move(text); }
  SettingsOptions options;
  // The page's copies of the profile's VM lists.
  const std::vector<contracts::VMRule>& rules() const { return rules_; }
  const std::vector<std::string>& excluded() const { return excluded_; }
  const SettingsSeams& seams() const { return seams_; }

  // Operations, as the page names them.
  void load(const contracts::ProfileSettings& profile);
  void applyMode(contracts::ProxyMode mode);
  void syncModeVisibility();
  void swapProcessText(contracts::ProxyMode mode);
  void stepPerNode(std::int32_t delta);
  // The profile "保存设置" writes: the stored one with the page's values.
  contracts::ProfileSettings profileToSave();
  void onSave();
  void appendProcessTargets(const std::vector<std::string>& paths);
  void onDropFiles(const std::vector<std::string>& paths);
  // The repair task: started (the button disables) and its outcome (the summary, or none when the
  // task failed and the crash reporter has it).
  void repairStarted() { repairing_ = true; }
  void repairFinished(const std::optional<std::string>& summary);

 private:
  void notify(ToastKind kind, std::string_view text) const;
  std::string processTextFor(contracts::ProxyMode mode, const contracts::ProfileSettings& profile) const;

  AppState& state_;
  SettingsSeams seams_;
  SettingsParts parts_;
  std::int32_t perNodeValue_ = kPerNodeStart;
  contracts::ProxyMode processMode_ = contracts::ProxyMode::kSequential;
  std::map<contracts::ProxyMode, std::string> processText_;
  std::string editText_;
  std::string processCount_;
  std::string feedback_;
  std::vector<contracts::VMRule> rules_;
  std::vector<std::string> excluded_;
  bool repairing_ = false;
};

// The count line for `count` names: "已包含 <count> 个模拟器进程".
std::string processCountLine(std::size_t count);

}  // namespace talvex::ui

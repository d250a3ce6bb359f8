/*
 * Carries out the settings page's operations over AppState. The constructor loads the stored
 * profile into the page's copies. Mode clicks switch the stored mode and swap the edit's text. A
 * save merges the page's values into a freshly read stored profile. Each mode keeps its own
 * process text in processText_, so text typed under one mode survives a switch away and back until
 * load rebuilds it. The stored mode and profile are read again at each step rather than cached.
 * Failures go out as toasts, and successes set the feedback line.
 */
#include "ui/settings/settings_model.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "contracts/format.hpp"
#include "contracts/time.hpp"
#include "core/process_policy.hpp"
#include "ui/pages/mode_choices.hpp"
#include "ui/settings/process_names.hpp"
#include "ui/settings/settings_texts.hpp"

namespace talvex::ui {

namespace {

using contracts::ProfileSettings;
using contracts::ProxyMode;

std::vector<std::string> builtInNames() {
  return {core::DefaultTargetProcesses.begin(), core::DefaultTargetProcesses.end()};
}

// An absent or empty binding list falls back to the built-in names, so the binding edit never
// opens empty.
std::vector<std::string> bindingNamesOr(const ProfileSettings& profile) {
  if (profile.BindingProcessNames && !profile.BindingProcessNames->empty()) return *profile.BindingProcessNames;
  return builtInNames();
}

std::string clockText(contracts::Time now) {
  constexpr std::int64_t kDay = 86400;
  // Seconds since the epoch, shifted by the offset to local time.
  const std::int64_t local = now.unixNanos / 1000000000 + now.utcOffsetSeconds;
  // The double modulo keeps the second of the day within 0..86399 even when local is negative: -10
  // gives 86390, shown as 23:59:50.
  const std::int64_t second = ((local % kDay) + kDay) % kDay;
  return contracts::Format("%02d:%02d:%02d", static_cast<int>(second / 3600), static_cast<int>(second / 60 % 60),
                           static_cast<int>(second % 60));
}

}  // namespace

std::string processCountLine(std::size_t count) {
  return std::string(kCountPrefix) + std::to_string(count) + std::string(kCountSuffix);
}

SettingsModel::SettingsModel(AppState& state, SettingsSeams seams, SettingsParts parts)
    : state_(state), seams_(std::move(seams)), parts_(parts) {
  // Set before load, so the count line has a value even without an edit. syncModeVisibility then
  // sets the line for the mode.
  processCount_ = processCountLine(core::DefaultTargetProcesses.size());
  const ProfileSettings profile = state_.Settings();
  rules_ = profile.VMRules;
  excluded_ = profile.VMExcludedIDs;
  load(profile);
  syncModeVisibility();
}

ProxyMode SettingsModel::mode() const { return state_.Settings().Mode; }

void SettingsModel::notify(ToastKind kind, std::string_view text) const {
  if (seams_.notify) seams_.notify(kind, text);
}

// Sequential, VM and any other mode show the built-in list. profileToSave writes edit text only
// under binding and custom.
std::string SettingsModel::processTextFor(ProxyMode mode, const ProfileSettings& profile) const {
  switch (mode) {
    case ProxyMode::kBinding:
      return joinNames(bindingNamesOr(profile));
    case ProxyMode::kCustom:
      return joinNames(profile.CustomProcessNames);
    default:
      return joinNames(builtInNames());
  }
}

void SettingsModel::load(const ProfileSettings& profile) {
  // Only with a value label; otherwise the stepper keeps its value, kPerNodeStart at first. A
  // stored value outside 1..10 is pulled in, so 0 shows as 1.
  if (parts_.valueLabel) perNodeValue_ = std::clamp(profile.WindowsPerNode, kPerNodeLeast, kPerNodeMost);
  if (parts_.edit) {
    // Every mode's kept text is rebuilt from the profile, dropping anything typed but unsaved.
    // Binding and custom are filled at once, and the current mode too when it is another one.
    processText_.clear();
    processText_[ProxyMode::kBinding] = processTextFor(ProxyMode::kBinding, profile);
    processText_[ProxyMode::kCustom] = processTextFor(ProxyMode::kCustom, profile);
    // The edit now belongs to the profile's mode, so the next swapProcessText stores it under the
    // right key.
    processMode_ = profile.Mode;
    if (profile.Mode != ProxyMode::kBinding && profile.Mode != ProxyMode::kCustom) {
      processText_[profile.Mode] = processTextFor(profile.Mode, profile);
    }
    editText_ = processText_[profile.Mode];
  }
  options.blockLocal = profile.BlockLocalIP;
  options.startup = profile.StartUIWithWindows;
  options.virtualHW = !profile.VirtualHardwareDisabled;
  options.subIndependent = profile.SubprocessIndependentIP;
  options.remoteDNS = profile.RemoteDNS;
}

void SettingsModel::applyMode(ProxyMode mode) {
  // Clicking the mode already stored changes nothing stored, but still resyncs the shown text and
  // count line.
  if (this->mode() == mode) {
    syncModeVisibility();
    return;
  }
  const contracts::Status switched = state_.SetMode(static_cast<std::int32_t>(mode));
  if (switched) {
    syncModeVisibility();
    feedback_ = std::string(kModeSwitchedPrefix) + modeLabel(mode) + std::string(kModeSwitchedSuffix);
    return;
  }
  notify(toastError, std::string(kModeSwitchFailedPrefix) + switched.error().message());
  // On failure the page reloads from the stored profile, which drops unsaved edits, and shows the
  // mode still stored.
  load(state_.Settings());
  syncModeVisibility();
}

void SettingsModel::syncModeVisibility() {
  const ProxyMode m = mode();
  // The custom mode gets a fixed line, and the others get the built-in count. swapProcessText then
  // replaces the line in binding mode.
  processCount_ = m == ProxyMode::kCustom ? std::string(kCustomCountLine)
                                          : processCountLine(core::DefaultTargetProcesses.size());
  swapProcessText(m);
}

void SettingsModel::swapProcessText(ProxyMode m) {
  if (!parts_.edit) return;
  // Only a real change of mode stores the edit under the outgoing mode before the edit takes the
  // new mode's text.
  if (m != processMode_) processText_[processMode_] = editText_;
  // A mode not seen since load gets its text from the stored profile.
  if (!processText_.contains(m)) processText_[m] = processTextFor(m, state_.Settings());
  processMode_ = m;
  editText_ = processText_[m];
  // In binding mode the count is that of the edit's distinct parsed names: three different lines
  // give 3.
  if (m == ProxyMode::kBinding) processCount_ = processCountLine(parseProcessNames(editText_).size());
}

void SettingsModel::stepPerNode(std::int32_t delta) {
  // Clamped, so stepping past either end returns without feedback: at 10, +1 stays 10.
  const std::int32_t value = std::clamp(perNodeValue_ + delta, kPerNodeLeast, kPerNodeMost);
  if (value == perNodeValue_) return;
  perNodeValue_ = value;
  feedback_ = std::string(kPerNodeChangedPrefix) + std::to_string(value) + std::string(kPerNodeChangedSuffix);
}

ProfileSettings SettingsModel::profileToSave() {
  // Starts from the stored profile, so fields the page does not edit keep their stored values.
  ProfileSettings profile = state_.Settings();
  profile.WindowsPerNode = perNodeValue_;
  if (parts_.edit) {
    // Parsed, normalised and sorted, so the same set always saves the same list. Only binding and
    // custom modes store the names.
    std::vector<std::string> names = sortedNames(parseProcessNames(editText_));
    if (profile.Mode == ProxyMode::kBinding) profile.BindingProcessNames = std::move(names);
    if (profile.Mode == ProxyMode::kCustom) profile.CustomProcessNames = std::move(names);
    // The edit's raw text becomes that mode's kept text.
    processText_[profile.Mode] = editText_;
  }
  profile.BlockLocalIP = options.blockLocal;
  profile.StartUIWithWindows = options.startup;
  profile.VirtualHardwareDisabled = !options.virtualHW;
  profile.SubprocessIndependentIP = options.subIndependent;
  profile.RemoteDNS = options.remoteDNS;
  // The VM lists stay the stored ones: a node deletion renumbers them in the state, and the
  // page's older copies would bind each VM to its neighbour's node. The page takes them afresh.
  rules_ = profile.VMRules;
  excluded_ = profile.VMExcludedIDs;
  return profile;
}

void SettingsModel::onSave() {
  const contracts::Status saved = state_.SaveSettings(profileToSave());
  if (!saved) {
    notify(toastError, std::string(kSaveFailedPrefix) + saved.error().message());
    return;
  }
  // With the clock seam set, its time goes into the feedback; otherwise the current time.
  // clockText writes it as HH:MM:SS local time.
  feedback_ = std::string(kSavedPrefix) + clockText(seams_.now ? seams_.now() : contracts::Now()) +
              std::string(kSavedSuffix);
}

void SettingsModel::appendProcessTargets(const std::vector<std::string>& paths) {
  if (!parts_.edit || paths.empty()) return;
  // Each path resolves to a process name or an error, and shortcuts are followed through the seam.
  const std::vector<core::ProcessTarget> targets = core::ResolveProcessTargets(paths, seams_.shortcuts);
  std::set<std::string> known = parseProcessNames(editText_);
  std::vector<std::string> errors;
  bool added = false;
  for (const core::ProcessTarget& target : targets) {
    if (!target.Error.empty()) {
      errors.push_back(target.SourcePath + std::string(kPathErrorSeparator) + target.Error);
      continue;
    }
    // A name already in the edit is not an addition. With no addition the edit keeps its text
    // exactly as typed.
    if (!target.ProcessName.empty() && known.insert(target.ProcessName).second) added = true;
  }
  // `known` is the edit's names plus the new ones: the text comes back normalised and sorted.
  if (added) editText_ = joinNames(sortedNames(known));
  // Errors are gathered over all paths and shown in one toast, each path followed by its error.
  if (errors.empty()) return;
  std::string joined;
  for (const std::string& line : errors) {
    if (!joined.empty()) joined += kAddErrorSeparator;
    joined += line;
  }
  notify(toastError, std::string(kAddProcessFailedPrefix) + joined);
}

void SettingsModel::onDropFiles(const std::vector<std::string>& paths) {
  appendProcessTargets(paths);
  if (!parts_.processBox) return;
  const ProxyMode m = mode();
  // The notice depends on the stored mode. Custom mode gets none and leaves the feedback line as
  // it was. Without a process box the names are still added but no notice is set.
  if (m == ProxyMode::kBinding) feedback_ = std::string(kDroppedKeptNotice);
  if (m == ProxyMode::kSequential || m == ProxyMode::kVM) feedback_ = std::string(kDroppedNotSavedNotice);
}

void SettingsModel::repairFinished(const std::optional<std::string>& summary) {
  // Cleared before the summary toast, so the button comes back even when the task failed and no
  // summary arrives.
  repairing_ = false;
  if (summary) notify(toastInfo, *summary);
}

}  // namespace talvex::ui

/*
 * Tests the settings page model against a real application state opened by StateRig, covering
 * loading, the per-node stepper, mode switching, saving, dropped files and the repair button.
 * ModelRig builds each model with seams that record toasts into notices, resolve shortcut paths
 * through the shortcuts map and report a fixed clock, so feedback text and timestamps are
 * predictable. Each test seeds a profile with Seed before calling Model, because the model takes
 * the stored profile when it is built. It then compares the model's accessors with what Stored
 * reads back, which tells saved values apart from edits still pending on the page.
 */
#include "ui/settings/settings_model.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/process_policy.hpp"
#include "support/temp_folder.hpp"
#include "ui/settings/process_names.hpp"
#include "ui/state/app_state_fixture.hpp"

namespace talvex::ui {
namespace {

using contracts::ProfileSettings;
using contracts::ProxyMode;
using test::StateRig;

// One recorded toast. Tests check both how many were raised and their kind and wording.
struct Notice {
  ToastKind kind;
  std::string text;
};

// A model over a real state, recording its toasts; shortcuts resolve through a table.
struct ModelRig {
  StateRig rig;
  std::unique_ptr<AppState> state = rig.Open();
  std::vector<Notice> notices;
  std::map<std::string, std::string> shortcuts;

  // Each call builds fresh seams that capture this, so the rig must outlive every model built from
  // them. A path missing from shortcuts returns an error, which is how the broken .lnk drops below
  // produce failures.
  SettingsSeams Seams() {
    SettingsSeams seams;
    seams.notify = [this](ToastKind kind, std::string_view text) { notices.push_back({kind, std::string(text)}); };
    seams.shortcuts = [this](std::string_view path) -> contracts::Result<std::string> {
      auto found = shortcuts.find(std::string(path));
      if (found == shortcuts.end()) return contracts::Error("无法读取快捷方式");
      return found->second;
    };
    // 9*3600 + 5*60 + 7 = 32707 seconds, given in nanoseconds, so the save feedback reads
    // 09:05:07.
    seams.now = [] { return contracts::Time{(9 * 3600 + 5 * 60 + 7) * 1000000000LL, 0}; };
    return seams;
  }
  // ASSERT_TRUE in a void helper returns only from the helper. After a failed seed the test goes
  // on, and its later checks fail instead.
  void Seed(const ProfileSettings& profile) { ASSERT_TRUE(state->SaveSettings(profile).ok()); }
  // parts defaults to {}; tests switch single flags such as .valueLabel or .edit to drop that part
  // of the page.
  SettingsModel Model(SettingsParts parts = {}) { return SettingsModel(*state, Seams(), parts); }
  // Used to tell what has reached the store from what the model only holds in memory.
  ProfileSettings Stored() { return rig.Stored().Settings; }
};

// WindowsPerNode 3 is the baseline: the stepper tests count from it, and the mode tests check it
// stays 3 until onSave.
ProfileSettings withMode(ProxyMode mode) {
  ProfileSettings profile;
  profile.Mode = mode;
  profile.WindowsPerNode = 3;
  return profile;
}

// The built-in process list as the edit box shows it. The binding tests expect it to hold 25
// names.
std::string builtInText() {
  return joinNames({core::DefaultTargetProcesses.begin(), core::DefaultTargetProcesses.end()});
}

TEST(SettingsModelLoad, ShowsTheStoredProfile) {
  ModelRig m;
  ProfileSettings profile = withMode(ProxyMode::kCustom);
  profile.CustomProcessNames = {"a.exe", "b.exe"};
  profile.BlockLocalIP = true;
  profile.VirtualHardwareDisabled = true;
  profile.RemoteDNS = true;
  m.Seed(profile);
  SettingsModel model = m.Model();
  EXPECT_EQ(model.editText(), "a.exe\r\nb.exe");
  EXPECT_EQ(model.processCount(), "仅代理下列自定义进程（每行一个进程名）");
  // The options are blockLocalIP, startUIWithWindows, virtualHW, subprocessIndependentIP and
  // remoteDNS, in that order. virtualHW is the inverse of VirtualHardwareDisabled, so a stored
  // true shows as false in the third slot.
  EXPECT_EQ(model.options, (SettingsOptions{true, false, false, false, true}));
  EXPECT_TRUE(model.processBoxVisible());
  EXPECT_FALSE(model.vmBoxVisible());
}

TEST(SettingsModelLoad, ClampsTheStepperAndKeepsThreeWithoutItsLabel) {
  struct Case {
    std::int32_t stored;
    bool label;
    std::int32_t want;
    bool minus;
    bool plus;
  };
  // Stored 0 clamps up to 1 and disables minus. Stored 15 clamps down to 10 and disables plus.
  // Stored 5 is kept. Without the value label, a stored 8 is shown as 3 and both buttons stay
  // enabled.
  for (const Case& c : std::vector<Case>{{0, true, 1, false, true},
                                         {15, true, 10, true, false},
                                         {5, true, 5, true, true},
                                         {8, false, 3, true, true}}) {
    SCOPED_TRACE(c.stored);
    ModelRig m;
    ProfileSettings profile = withMode(ProxyMode::kSequential);
    profile.WindowsPerNode = c.stored;
    m.Seed(profile);
    SettingsModel model = m.Model({.valueLabel = c.label});
    EXPECT_EQ(model.perNodeValue(), c.want);
    EXPECT_EQ(model.minusEnabled(), c.minus);
    EXPECT_EQ(model.plusEnabled(), c.plus);
  }
}

// From 3, one step gives 4. Twenty more stop at 10, and twenty down stop at 1. The store keeps 3
// until onSave writes the 1.
TEST(SettingsModelStepper, StepsWithinOneToTenAndSavesOnlyOnSave) {
  ModelRig m;
  m.Seed(withMode(ProxyMode::kSequential));
  SettingsModel model = m.Model();
  model.stepPerNode(+1);
  EXPECT_EQ(model.perNodeValue(), 4);
  EXPECT_EQ(model.feedback(), "窗口数量已调整为 4，保存设置后生效。");
  for (int i = 0; i < 20; ++i) model.stepPerNode(+1);
  EXPECT_EQ(model.perNodeValue(), 10);
  EXPECT_FALSE(model.plusEnabled());
  for (int i = 0; i < 20; ++i) model.stepPerNode(-1);
  EXPECT_EQ(model.perNodeValue(), 1);
  EXPECT_FALSE(model.minusEnabled());
  EXPECT_EQ(m.Stored().WindowsPerNode, 3);
  model.onSave();
  EXPECT_EQ(m.Stored().WindowsPerNode, 1);
  EXPECT_EQ(model.feedback(), "设置已保存（09:05:07）。");
}

TEST(SettingsModelMode, SwitchingSavesTheModeAtOnceAndKeepsTypedText) {
  ModelRig m;
  ProfileSettings profile = withMode(ProxyMode::kCustom);
  profile.CustomProcessNames = {"game.exe"};
  m.Seed(profile);
  SettingsModel model = m.Model();
  model.setEditText("typed.exe\r\nmore");
  // The stepper goes from 3 to 5. It is pending only; the next mode switch must not save it.
  model.stepPerNode(+2);

  // A mode switch saves at once. In binding mode the box shows the built-in list, while the typed
  // custom text is held for later.
  model.applyMode(ProxyMode::kBinding);
  EXPECT_EQ(m.Stored().Mode, ProxyMode::kBinding);
  EXPECT_EQ(m.Stored().WindowsPerNode, 3);  // the stepper waits for the save
  EXPECT_EQ(model.feedback(), "代理模式已切换为「模拟器编号绑定」，分配规则已按新模式生效。");
  EXPECT_EQ(model.editText(), builtInText());
  EXPECT_EQ(model.processCount(), "已包含 25 个模拟器进程");

  // Back in custom mode, the typed text and the pending stepper value 5 both come back.
  model.applyMode(ProxyMode::kCustom);
  EXPECT_EQ(model.editText(), "typed.exe\r\nmore");
  EXPECT_EQ(model.perNodeValue(), 5);

  model.applyMode(ProxyMode::kVM);
  EXPECT_FALSE(model.processBoxVisible());
  EXPECT_FALSE(model.localOptionsEnabled());
  EXPECT_TRUE(model.vmBoxVisible());
}

TEST(SettingsModelMode, TheModeInForceSavesNothing) {
  ModelRig m;
  m.Seed(withMode(ProxyMode::kSequential));
  SettingsModel model = m.Model();
  // The raw file bytes are compared to prove no write took place, not just that the saved values
  // match.
  const std::string before = m.rig.FileBytes();
  model.applyMode(ProxyMode::kSequential);
  EXPECT_EQ(m.rig.FileBytes(), before);
  EXPECT_EQ(model.feedback(), "");
}

TEST(SettingsModelMode, AFailedSwitchReportsAndReloadsDroppingEdits) {
  ModelRig m;
  ProfileSettings profile = withMode(ProxyMode::kCustom);
  profile.CustomProcessNames = {"kept.exe"};
  m.Seed(profile);
  SettingsModel model = m.Model();
  model.setEditText("unsaved.exe");
  model.options.remoteDNS = true;
  // Blocking the folder makes the state's save fail. The folder is unblocked straight after, so
  // later reads work.
  m.rig.BlockFolder();

  model.applyMode(ProxyMode::kSequential);
  m.rig.UnblockFolder();

  ASSERT_EQ(m.notices.size(), 1u);
  EXPECT_EQ(m.notices[0].kind, toastError);
  EXPECT_TRUE(m.notices[0].text.starts_with("切换代理模式失败：")) << m.notices[0].text;
  // The state keeps the profile it could not write; the page shows that one, without the edits.
  EXPECT_EQ(model.mode(), m.state->Settings().Mode);
  EXPECT_FALSE(model.options.remoteDNS);
  // The unsaved typed text is gone; the custom box shows the stored name again.
  model.applyMode(ProxyMode::kCustom);
  EXPECT_EQ(model.editText(), "kept.exe");
}

TEST(SettingsModelSave, WritesNamesOnlyInTheirOwnMode) {
  struct Case {
    ProxyMode mode;
    std::optional<std::vector<std::string>> binding;
    std::vector<std::string> custom;
  };
  const std::vector<std::string> typed = {"A.exe", "b.exe", "Game.exe", "game.exe"};
  // The store keeps one of the custom names equal but for case: the first, which the tie order fixes.
  const std::vector<std::string> custom = {"A.exe", "b.exe", "Game.exe"};
  // Sequential and VM modes leave both stored lists as seeded. Binding stores the typed list,
  // where comment and blank lines are dropped, "b" and "A" gain ".exe", and both case forms of
  // game.exe survive. Custom stores the same names with case duplicates removed.
  const std::vector<Case> cases = {
      {ProxyMode::kSequential, std::vector<std::string>{"old.exe"}, {"old.exe"}},
      {ProxyMode::kBinding, typed, {"old.exe"}},
      {ProxyMode::kCustom, std::vector<std::string>{"old.exe"}, custom},
      {ProxyMode::kVM, std::vector<std::string>{"old.exe"}, {"old.exe"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    ModelRig m;
    ProfileSettings profile = withMode(c.mode);
    profile.BindingProcessNames = std::vector<std::string>{"old.exe"};
    profile.CustomProcessNames = {"old.exe"};
    m.Seed(profile);
    SettingsModel model = m.Model();
    model.setEditText("game.exe\r\n# note\r\nb\r\nGame.exe\r\n\r\nA");
    model.onSave();
    EXPECT_EQ(m.Stored().BindingProcessNames, c.binding);
    EXPECT_EQ(m.Stored().CustomProcessNames, c.custom);
    // Saving normalises only what is stored. The edit box keeps the text exactly as typed.
    EXPECT_EQ(model.editText(), "game.exe\r\n# note\r\nb\r\nGame.exe\r\n\r\nA");
  }
}

TEST(SettingsModelSave, BindingModeWithoutNamesShowsAndSavesTheBuiltInList) {
  ModelRig m;
  m.Seed(withMode(ProxyMode::kBinding));
  SettingsModel model = m.Model();
  EXPECT_EQ(model.processCount(), "已包含 25 个模拟器进程");
  model.onSave();
  ASSERT_TRUE(m.Stored().BindingProcessNames.has_value());
  // When the stored binding list is empty, the model shows and saves the 25 built-in names.
  EXPECT_EQ(m.Stored().BindingProcessNames->size(), 25u);
}

TEST(SettingsModelSave, OptionsGoBackWithVirtualHardwareInverted) {
  ModelRig m;
  m.Seed(withMode(ProxyMode::kSequential));
  SettingsModel model = m.Model();
  model.options = {true, true, false, true, true};
  model.onSave();
  const ProfileSettings stored = m.Stored();
  EXPECT_TRUE(stored.BlockLocalIP);
  EXPECT_TRUE(stored.StartUIWithWindows);
  EXPECT_TRUE(stored.VirtualHardwareDisabled);
  EXPECT_TRUE(stored.SubprocessIndependentIP);
  EXPECT_TRUE(stored.RemoteDNS);
  // Turning virtualHW on must store VirtualHardwareDisabled as false.
  model.options.virtualHW = true;
  model.onSave();
  EXPECT_FALSE(m.Stored().VirtualHardwareDisabled);
}

TEST(SettingsModelSave, KeepsTheVMRulesANodeDeletionRenumbered) {
  ModelRig m;
  // Nodes 1, 2 and 3. Deleting node 2 renumbers node 3 to 2, and the state moves the stored rule
  // along with it.
  ASSERT_TRUE(m.state->SaveNodes({test::Node("1"), test::Node("2"), test::Node("3")}).ok());
  ProfileSettings profile = withMode(ProxyMode::kVM);
  profile.VMRules = {{"vm-a", "3"}};
  m.Seed(profile);
  SettingsModel model = m.Model();
  ASSERT_EQ(model.rules().size(), 1u);
  ASSERT_TRUE(m.state->DeleteNodes({"2"}).ok());

  model.onSave();

  const ProfileSettings stored = m.Stored();
  ASSERT_EQ(stored.VMRules.size(), 1u);
  // The model still held the rule at "3". The save must keep the renumbered "2" and not write back
  // its old copy.
  EXPECT_EQ(stored.VMRules[0].NodeID, "2");
  EXPECT_EQ(model.rules(), stored.VMRules);
}

TEST(SettingsModelSave, AFailedSaveReports) {
  ModelRig m;
  m.Seed(withMode(ProxyMode::kSequential));
  SettingsModel model = m.Model();
  m.rig.BlockFolder();
  model.onSave();
  ASSERT_EQ(m.notices.size(), 1u);
  EXPECT_TRUE(m.notices[0].text.starts_with("保存设置失败：")) << m.notices[0].text;
  // A failed save gives only the error toast. The saved-at feedback stays empty.
  EXPECT_EQ(model.feedback(), "");
  m.rig.UnblockFolder();
}

TEST(SettingsModelDrop, AddsNamesAndSaysWhatBecomesOfThemPerMode) {
  struct Case {
    ProxyMode mode;
    std::string feedback;
  };
  // Sequential and VM modes warn that names are not saved. Binding says they are kept in reserve.
  // Custom says nothing.
  const std::vector<Case> cases = {
      {ProxyMode::kSequential,
       "已添加到列表，但当前模式不保存进程名；请切换到「模拟器编号绑定」或「自定义游戏进程」模式后再添加。"},
      {ProxyMode::kBinding, "已添加进程，但当前不是「自定义游戏进程」模式，进程名已保存备用。"},
      {ProxyMode::kCustom, ""},
      {ProxyMode::kVM,
       "已添加到列表，但当前模式不保存进程名；请切换到「模拟器编号绑定」或「自定义游戏进程」模式后再添加。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    ModelRig m;
    m.Seed(withMode(c.mode));
    // The shortcut resolves through the table to Zed.exe, so both a plain path and a shortcut add
    // a name.
    m.shortcuts["C:\\Desktop\\Game.lnk"] = "D:\\Games\\Zed.exe";
    SettingsModel model = m.Model();
    model.onDropFiles({"C:\\Games\\Alpha.exe", "C:\\Desktop\\Game.lnk"});
    EXPECT_EQ(model.feedback(), c.feedback);
    EXPECT_TRUE(m.notices.empty());
    const std::set<std::string> names = parseProcessNames(model.editText());
    EXPECT_TRUE(names.contains("Alpha.exe"));
    EXPECT_TRUE(names.contains("Zed.exe"));
    if (c.mode == ProxyMode::kBinding) {
      model.onSave();
      const auto binding = m.Stored().BindingProcessNames;
      ASSERT_TRUE(binding.has_value());
      // The 25 built-in names plus Alpha.exe and Zed.exe make 27.
      EXPECT_EQ(binding->size(), 27u);
    }
  }
}

TEST(SettingsModelDrop, NormalisesTheTextAndJoinsErrorsInOneToast) {
  ModelRig m;
  m.Seed(withMode(ProxyMode::kCustom));
  SettingsModel model = m.Model();
  model.setEditText("# mine\r\n\r\nzeta\r\nzeta.exe");
  // The comment and blank lines go. "zeta" becomes zeta.exe, which matches the line already there.
  // Zeta.exe differs in case and is added. The .txt file and the unresolvable shortcut fail, and
  // both failures are joined into a single toast.
  model.onDropFiles({"C:\\Games\\beta.exe", "C:\\notes.txt", "C:\\broken.lnk", "C:\\Games\\Zeta.exe"});
  EXPECT_EQ(model.editText(), "beta.exe\r\nZeta.exe\r\nzeta.exe");
  ASSERT_EQ(m.notices.size(), 1u);
  EXPECT_EQ(m.notices[0].kind, toastError);
  const std::string& text = m.notices[0].text;
  EXPECT_TRUE(text.starts_with("添加进程：C:\\notes.txt：")) << text;
  EXPECT_NE(text.find("；C:\\broken.lnk："), std::string::npos) << text;
}

TEST(SettingsModelDrop, NothingNewLeavesTheTextAsTyped) {
  ModelRig m;
  m.Seed(withMode(ProxyMode::kCustom));
  SettingsModel model = m.Model();
  model.setEditText("# mine\r\nGame");
  // "Game" already stands for Game.exe, so nothing is new and the text, comment line included, is
  // left as typed.
  model.onDropFiles({"C:\\x\\Game.exe"});
  EXPECT_EQ(model.editText(), "# mine\r\nGame");
  // An empty drop raises no toast.
  model.onDropFiles({});
  EXPECT_TRUE(m.notices.empty());
}

TEST(SettingsModelDrop, WithoutTheEditNothingIsAdded) {
  ModelRig m;
  m.Seed(withMode(ProxyMode::kCustom));
  // With no edit part, drops add nothing and the save stores an empty custom list.
  SettingsModel model = m.Model({.edit = false});
  model.onDropFiles({"C:\\x\\Game.exe"});
  EXPECT_EQ(model.editText(), "");
  model.onSave();
  EXPECT_TRUE(m.Stored().CustomProcessNames.empty());
}

TEST(SettingsModelDrop, AThousandPathsGiveOneToastAndEveryGoodName) {
  ModelRig m;
  m.Seed(withMode(ProxyMode::kCustom));
  talvex::test::TempFolder folder{"drops"};
  std::vector<std::string> paths;
  for (int i = 0; i < 1000; ++i) {
    // Missing programs are fine (they may be installed later); broken shortcuts are not.
    paths.push_back(i % 2 == 0 ? folder.File("missing" + std::to_string(i) + ".exe")
                               : folder.File("broken" + std::to_string(i) + ".lnk"));
  }
  SettingsModel model = m.Model();
  model.onDropFiles(paths);
  // Even indexes give 500 missing .exe files, which are accepted. Odd indexes give 500 shortcuts
  // with no table entry, which fail but share a single toast.
  EXPECT_EQ(parseProcessNames(model.editText()).size(), 500u);
  ASSERT_EQ(m.notices.size(), 1u);
  EXPECT_TRUE(m.notices[0].text.starts_with("添加进程："));
}

// The button is disabled from repairStarted until repairFinished. A result text raises one info
// toast; std::nullopt re-enables the button silently.
TEST(SettingsModelRepair, TheButtonWaitsForTheOutcome) {
  ModelRig m;
  SettingsModel model = m.Model();
  EXPECT_TRUE(model.repairEnabled());
  model.repairStarted();
  EXPECT_FALSE(model.repairEnabled());
  model.repairFinished("1. 重置 Winsock —— 成功");
  EXPECT_TRUE(model.repairEnabled());
  ASSERT_EQ(m.notices.size(), 1u);
  EXPECT_EQ(m.notices[0].kind, toastInfo);
  model.repairStarted();
  model.repairFinished(std::nullopt);
  EXPECT_TRUE(model.repairEnabled());
  EXPECT_EQ(m.notices.size(), 1u);
}

}  // namespace
}  // namespace talvex::ui

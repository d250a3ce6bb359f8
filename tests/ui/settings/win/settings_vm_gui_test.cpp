// The settings page's VM box in the real shell (ShellHarness) in mode 3 at 96 and 144 DPI. The VM
// functions run over the system's runner with fake vmrun, VBoxManage, PowerShell and sc planted in a
// folder of the test's (found through the registry seam), .vmx fixtures in the test's home folder
// and a vmnetdhcp.conf under its ProgramData; the engine's calls are recorded. The
// settings-vm-<dpi>dpi.png screenshot is saved here.
#include "ui/settings/win/settings_page.hpp"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "contracts/error.hpp"
#include "contracts/models.hpp"
#include "store/store.hpp"
#include "support/fake_tool.hpp"
#include "support/node_record.hpp"
#include "support/temp_folder.hpp"
#include "support/win/gui.hpp"
#include "ui/settings/vm_box_calls.hpp"
#include "ui/support/shell_harness.hpp"
#include "ui/theme/win/ui_button.hpp"
#include "ui/toast/win/toast.hpp"
#include "uikit/win/combo_box.hpp"
#include "uikit/win/label.hpp"
#include "uikit/win/scroll_view.hpp"
#include "uikit/win/table_view.hpp"

namespace talvex::ui {
namespace {

using namespace std::chrono_literals;
using contracts::ProfileSettings;
using contracts::ProxyMode;
using contracts::VMRule;
using talvex::test::FakeStep;
using talvex::test::gui::ClickByMessage;
using talvex::test::gui::DriveNextModal;
using talvex::test::gui::PumpFor;
using talvex::test::gui::PumpUntil;
using test::ShellHarness;

// Index of the settings page in shell.pages, used both to show it and to fetch it; the
// dynamic_cast to SettingsPage fails if the index names another page.
constexpr int kSettingsPage = 2;
// Exact arguments of the list call: listCalls counts only vmrun.exe calls with exactly these, and
// listAnswers holds back only their answer.
const std::vector<std::string> kVmrunList = {"-T", "ws", "list"};

// The one-click case expects fixed-address entries for .2 and .3 added to this file; its subnet
// prefix is the same 192.168.170 that seed puts in VMSubnet.
constexpr char kDhcpConf[] =
    "subnet 192.168.170.0 netmask 255.255.255.0 {\r\n"
    "    range 192.168.170.128 192.168.170.254;\r\n"
    "}\r\n";
// Appended after each fixture's displayName line; the one-click case later expects an
// ethernet0.vnet line for VMnet1 written into Alpha's file.
constexpr char kPlainVmx[] = "ethernet0.present = \"TRUE\"\r\nethernet0.connectionType = \"nat\"\r\n";

// The engine's calls as the box makes them, on the window thread.
struct EngineRecord : VMBoxEngine {
  // Method names in call order; cases compare the whole vector to check both the order and that a
  // run happened only once.
  std::vector<std::string> calls;
  // One copy of the rules per SetVMRules call, taken during the call because a span does not own
  // its elements.
  std::vector<std::vector<VMRule>> rules;
  void SetVMRules(std::span<const VMRule> given) override {
    calls.push_back("SetVMRules");
    rules.emplace_back(given.begin(), given.end());
  }
  void SetGatewayState(vm::GatewayState) override { calls.push_back("SetGatewayState"); }
  void KickVMRefresh() override { calls.push_back("KickVMRefresh"); }
  // Counts exact matches in calls; after a combo pick and a picker choice, for example,
  // count("KickVMRefresh") is 2.
  std::size_t count(std::string_view name) const { return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), name)); }
};

// The real VM functions over the test's seams, with the recording engine.
class RecordedCalls : public SystemVMCalls {
 public:
  // Holds the same EngineRecord the fixture holds, so the case reads engine_ while the page writes
  // to it.
  RecordedCalls(AppState& state, vm::System system, std::shared_ptr<EngineRecord> engine)
      : SystemVMCalls(state, std::move(system)), engine_(std::move(engine)) {}
  // Engine calls that go through Engine() land in the shared record.
  std::shared_ptr<VMBoxEngine> Engine() override { return engine_; }

 private:
  std::shared_ptr<EngineRecord> engine_;
};

// Clicks the button's centre by message rather than real input, then pumps 50 ms so its handlers
// run before the caller checks state.
void press(UiButton* button) {
  // ASSERT returns from press only: the caller goes on, so a null button fails the case without
  // stopping it.
  ASSERT_NE(button, nullptr);
  RECT rect{};
  GetClientRect(button->handle(), &rect);
  ClickByMessage(button->handle(), {rect.right / 2, rect.bottom / 2});
  PumpFor(50ms);
}

// Entry `index` picked as the user picks it: CB_SETCURSEL and the CBN_SELCHANGE it would bring.
void pickCombo(uikit::ComboBox& combo, int index) {
  HWND box = combo.handle();
  SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  // CB_SETCURSEL by itself sends no notification, so the CBN_SELCHANGE a user's pick would bring
  // is sent to the parent by hand, with the box's control ID.
  SendMessageW(GetParent(box), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(box), CBN_SELCHANGE), reinterpret_cast<LPARAM>(box));
  PumpFor(50ms);
}

// A cell's rectangle in the list's client area (LVM_GETSUBITEMRECT: top names the column, left the part).
RECT cellRect(HWND list, int row, int column) {
  RECT rect{};
  rect.top = column;
  rect.left = LVIR_LABEL;
  // The row goes in WPARAM; column 0 gives the name cell the double clicks aim at, column 3 the
  // node cell the real clicks aim at.
  SendMessageW(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
  return rect;
}

// Scrolls the page until `widget` starts at the top of the visible part: a real click must land on
// it (at 144 DPI the VM box lies below the first screen).
void scrollIntoView(SettingsPage& page, HWND widget) {
  uikit::ScrollView* scroll = page.scrollView();
  // With no scroll view there is nothing to move, so the click goes where the widget already is.
  if (scroll == nullptr) return;
  RECT view{};
  RECT target{};
  GetWindowRect(scroll->handle(), &view);
  GetWindowRect(widget, &target);
  // Adds the screen distance from the view's top to the widget's top, less an 8-pixel margin: view
  // top 100, widget top 700 and position 0 give 592.
  scroll->setPosition(scroll->position() + (target.top - view.top) - 8);
  // Lets the scroll and repaint settle before a real click is aimed at the new place.
  PumpFor(300ms);
}

POINT centreOf(const RECT& rect) { return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}; }

// The share of `area` of `window`'s client that is not `background`; a low share saves a screenshot.
void expectInkIn(HWND window, RECT area, talvex::test::gui::Rgb background, double least, std::string_view name) {
  const talvex::test::gui::Image whole = talvex::test::gui::CaptureClient(window);
  talvex::test::gui::Image part;
  // Clamps the area to the capture: width is min(right, image width) minus max(left, 0), floored
  // at 0, so left 10, right 500 on a 400-wide capture gives 390.
  part.width = std::max<int>(0, std::min<int>(area.right, whole.width) - std::max<int>(area.left, 0));
  part.height = std::max<int>(0, std::min<int>(area.bottom, whole.height) - std::max<int>(area.top, 0));
  for (int y = 0; y < part.height; ++y) {
    for (int x = 0; x < part.width; ++x) part.pixels.push_back(whole.at(area.left + x, area.top + y));
  }
  // An area outside the capture gives no pixels and a share of 0 without calling InkShare, so the
  // expectation fails.
  const double share = part.pixels.empty() ? 0.0 : talvex::test::gui::InkShare(part, background);
  EXPECT_GE(share, least) << name << ": screenshot " << talvex::test::gui::SaveScreenshot(window, name);
}

class SettingsVMGui : public ::testing::Test {
 protected:
  SettingsVMGui() {
    // Collects each toast's text so a case can check that nothing was reported; the destructor
    // clears the observer because the lambda captures this.
    SetToastObserverForTest([this](std::string_view text, ToastKind) { toasts_.emplace_back(text); });
    // All four tools go into one folder, which system() hands back for the install-path registry
    // values and as the system tool folder.
    tools_.Plant("vmrun.exe");
    tools_.Plant("VBoxManage.exe");
    tools_.Plant("powershell.exe");
    tools_.Plant("sc.exe");
    tools_.Answer("vboxmanage.exe", std::nullopt, {{""}});
    // Only the query of the DHCP service gets this answer, keyed by its exact arguments; it
    // reports the service as stopped.
    tools_.Answer("sc.exe", std::vector<std::string>{"query", "VMnetDHCP"}, {{"        STATE              : 1  STOPPED\r\n"}});
    // Calls that no answer above matches get the empty answer given here.
    tools_.AnswerOtherwise({});
    // Two VM folders under the test's home; cases read row 0 as Alpha and row 1 as Beta.
    write(vmx("Alpha"), "displayName = \"Alpha\"\r\n" + std::string(kPlainVmx));
    write(vmx("Beta"), "displayName = \"Beta\"\r\n" + std::string(kPlainVmx));
    write(dhcpConf(), kDhcpConf);
    // The shell builds the settings page through this hook inside harness_.run, so the page's VM
    // functions get the live AppState, run over system() and report to engine_.
    harness_.options.pages.settings = [this](uikit::Composite& host, AppState& state, uikit::Window& mw) {
      SettingsPageSeams seams;
      seams.vm = std::make_shared<RecordedCalls>(state, system(), engine_);
      return newSettingsPage(host, state, mw, std::move(seams));
    };
  }
  ~SettingsVMGui() override { SetToastObserverForTest({}); }

  // Nodes 1..n on loopback and mode 3.
  void seed(int nodes) {
    std::vector<contracts::NodeRecord> list;
    for (int i = 1; i <= nodes; ++i) {
      list.push_back(talvex::test::MakeNode({.id = std::to_string(i), .host = "127.0.0." + std::to_string(i % 250 + 1),
                                             .port = 1080 + i % 1000}));
    }
    ProfileSettings profile;
    profile.Mode = ProxyMode::kVM;
    profile.WindowsPerNode = 1;
    profile.VMSubnet = "192.168.170";
    harness_.seed(std::move(list), profile);
  }
  // Answers only the exact list call with no running VMs, its output held back delayMs; 1500 keeps
  // the first scan open long enough for a click to land during it.
  void listAnswers(int delayMs) {
    tools_.Answer("vmrun.exe", kVmrunList, {FakeStep{.output = "Total running VMs: 0\r\n", .delayMs = delayMs}});
  }

  vm::System system() {
    vm::System system = vm::HostSystem();
    // Gives the tools folder only for the two install-path registry values; any other key or value
    // gets an empty string.
    system.registryString = [folder = tools_.Folder()](std::string_view key, std::string_view value) -> std::string {
      if (key == "SOFTWARE\\VMware, Inc.\\VMware Workstation" && value == "InstallPath") return folder;
      if (key == "SOFTWARE\\Oracle\\VirtualBox" && value == "InstallDir") return folder;
      return {};
    };
    system.hyperVPresent = [] { return false; };
    system.powershellPath = tools_.PathOf("powershell.exe");
    system.systemToolFolder = tools_.Folder();
    // Home, APPDATA and PROGRAMDATA all point under root_, where the constructor wrote the .vmx
    // files and vmnetdhcp.conf.
    system.homeFolder = [home = root_.File("home")] { return home; };
    system.environmentVariable = [appData = root_.File("appdata"), data = root_.File("data")](std::string_view name) {
      if (name == "APPDATA") return appData;
      if (name == "PROGRAMDATA") return data;
      return std::string();
    };
    // No host adapter: the gateway's set-up stops at once, and the guests are configured anyway.
    system.listInterfaces = [] { return contracts::Result<std::vector<platform::NetworkInterface>>(std::vector<platform::NetworkInterface>{}); };
    return system;
  }
  std::string vmx(std::string_view name) const {
    // vmx("Alpha") is <root>\home\Virtual Machines\Alpha\Alpha.vmx.
    return root_.File("home\\Virtual Machines\\" + std::string(name) + "\\" + std::string(name) + ".vmx");
  }
  std::string dhcpConf() const { return root_.File("data\\VMware\\vmnetdhcp.conf"); }
  static void write(const std::string& path, std::string_view content) {
    // Parent folders are made first, since the VM and DHCP folders do not exist in a new temp
    // folder.
    std::filesystem::create_directories(talvex::test::PathOf(path).parent_path());
    talvex::test::WriteFile(path, content);
  }
  std::size_t listCalls() const {
    std::size_t count = 0;
    // The bool adds 1 for each vmrun.exe call whose arguments are exactly the list call's.
    for (const talvex::test::FakeCall& call : tools_.Calls()) count += call.tool == "vmrun.exe" && call.arguments == kVmrunList;
    return count;
  }
  ProfileSettings stored() {
    auto opened = store::Store::OpenAt(harness_.statePath(), harness_.options.stateOptions().storeOptions);
    EXPECT_TRUE(opened.ok());
    return opened.ok() ? (*opened)->Snapshot().Settings : ProfileSettings{};
  }
  static std::string ruleOf(const ProfileSettings& profile, const std::string& vmID) {
    for (const VMRule& rule : profile.VMRules) {
      if (rule.VMID == vmID) return rule.NodeID;
    }
    return "<none>";
  }

  // Runs `body` on the settings page once the first scan's rows are there.
  int onScannedPage(const std::function<void(Shell&, SettingsPage&)>& body) {
    // An error thrown out of the shell becomes a failure and -1, so the case's exit-code check
    // fails as well.
    try {
      return harness_.run([&](Shell& shell) {
        shell.show(kSettingsPage);
        auto* page = dynamic_cast<SettingsPage*>(shell.pages[kSettingsPage].get());
        if (page == nullptr) {
          ADD_FAILURE() << "no settings page";
        } else if (!PumpUntil([&] { return page->vmModel().table().rowCount() == 2; }, 20s)) {
          ADD_FAILURE() << "the scan's rows never came: " << page->vmSummaryLabel()->text();
        } else {
          body(shell, *page);
        }
        if (ToastWindow* toast = ensureToastWindow(); toast != nullptr && toast->handle() != nullptr) {
          DestroyWindow(toast->handle());
        }
        // Reached on every path, including a missing page or a failed wait, so the shell closes
        // even when body never ran.
        ShellHarness::closeConfirmed(shell);
      });
    } catch (const contracts::Error& error) {
      ADD_FAILURE() << "the shell failed: " << error.message();
      return -1;
    }
  }

  ShellHarness harness_;
  // Every VM file and folder that system() points at lives under this folder.
  talvex::test::TempFolder root_{"settings-vm"};
  talvex::test::FakeToolFolder tools_;
  // Shared with each RecordedCalls the hook builds, so the page's engine calls all land in one
  // record.
  std::shared_ptr<EngineRecord> engine_ = std::make_shared<EngineRecord>();
  std::vector<std::string> toasts_;
};

TEST_F(SettingsVMGui, TheFirstVisibleTickScansAndAClickDuringTheScanStartsNone) {
  seed(2);
  // The scan's answer is held back 1.5 s, so the Scan button is pressed while the first scan still
  // runs.
  listAnswers(1500);
  bool clickedWhileScanning = false;
  const int code = harness_.run([&](Shell& shell) {
    shell.show(kSettingsPage);
    auto* page = dynamic_cast<SettingsPage*>(shell.pages[kSettingsPage].get());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(IsWindowVisible(page->vmBox()->handle()));
    ASSERT_TRUE(PumpUntil([&] { return page->vmModel().scanning(); }, 5s)) << "no scan at the first tick";
    press(page->vmScanButton());
    // Read right after the press: if the scan had already ended, the case proves nothing, which
    // the check after run reports.
    clickedWhileScanning = page->vmModel().scanning();
    ASSERT_TRUE(PumpUntil([&] { return page->vmSummaryLabel()->text() == "检测到 2 台虚拟机。"; }, 15s))
        << page->vmSummaryLabel()->text();
    EXPECT_EQ(listCalls(), 1u) << "the click during the scan started no second one";
    ASSERT_EQ(page->vmTable()->model().rowCount(), 2);
    EXPECT_EQ(page->vmTable()->model().text(0, 0), "Alpha");
    EXPECT_EQ(page->vmTable()->model().text(1, 1), "未配置");
    EXPECT_EQ(page->vmTable()->model().text(1, 3), "未分配");
    // Three entries: the no-node entry first, then one for each of the two seeded nodes.
    EXPECT_EQ(page->nodeCombo()->count(), 3);
    EXPECT_EQ(page->nodeCombo()->item(0), "不分配节点");
    EXPECT_TRUE(toasts_.empty()) << "a found VM list is not reported";
    if (ToastWindow* toast = ensureToastWindow(); toast != nullptr && toast->handle() != nullptr) DestroyWindow(toast->handle());
    ShellHarness::closeConfirmed(shell);
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(clickedWhileScanning) << "the scan ended before the click: the case proved nothing";
}

TEST_F(SettingsVMGui, TheComboThePickerAndAClickInTheNodeColumnBind) {
  seed(3);
  listAnswers(0);
  const int code = onScannedPage([&](Shell&, SettingsPage& page) {
    const std::string alpha = page.vmModel().table().rows()[0].instance.ID;
    const std::string beta = page.vmModel().table().rows()[1].instance.ID;
    uikit::TableView& table = *page.vmTable();
    HWND list = table.listView();

    table.setCurrentRow(0);
    // Index 2 is node "2", since index 0 is the no-node entry; the pick saves the rule and then
    // refreshes the engine, in that order.
    pickCombo(*page.nodeCombo(), 2);
    EXPECT_EQ(ruleOf(stored(), alpha), "2");
    EXPECT_EQ(engine_->calls, (std::vector<std::string>{"SetVMRules", "KickVMRefresh"}));
    EXPECT_EQ(page.feedbackLabel()->text(), "已保存「" + alpha + "」的节点绑定。");
    EXPECT_EQ(table.model().text(0, 3), "#1 · 127.0.0.3");

    // A double click opens the picker on the current row: its third entry is node 2.
    table.setCurrentRow(1);
    // Armed before the double click is posted, so it acts inside the picker's modal loop that the
    // click starts.
    auto picker = DriveNextModal(talvex::test::gui::ChooseMenuItem(2));
    const POINT name = centreOf(cellRect(list, 1, 0));
    // Posted rather than sent, so the call returns and PumpUntil runs while the picker is open.
    PostMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(name.x, name.y));
    ASSERT_TRUE(PumpUntil([&] { return picker->acted; }, 10s)) << "the picker did not open";
    PumpFor(200ms);
    EXPECT_EQ(ruleOf(stored(), beta), "2");
    // One refresh from the combo pick and one from the picker's choice.
    EXPECT_EQ(engine_->count("KickVMRefresh"), 2u);

    // A click that makes row 1 current in the node column opens the picker at once.
    table.setCurrentRow(1);
    // ClickWithInput moves the real pointer, so the list must be on screen first.
    scrollIntoView(page, page.vmBox()->handle());
    auto clicked = DriveNextModal(talvex::test::gui::ChooseMenuItem(1));
    // Row 0 is not current, so this one click both makes it current and opens the picker; item 1
    // is node "1".
    if (!talvex::test::gui::ClickWithInput(list, centreOf(cellRect(list, 0, 3)))) {
      GTEST_SKIP() << "SendInput was refused: no pointer to move";
    }
    ASSERT_TRUE(PumpUntil([&] { return clicked->acted; }, 10s)) << "the click in the node column opened no picker";
    PumpFor(200ms);
    EXPECT_EQ(table.currentRow(), 0);
    EXPECT_EQ(ruleOf(stored(), alpha), "1");
    // Three saves so far: the combo pick, the double click and this click.
    EXPECT_EQ(engine_->count("SetVMRules"), 3u);
    EXPECT_EQ(page.nodeCombo()->currentIndex(), 1) << "the combo follows the row";

    // The same row again, later than a double click would be: nothing opens.
    PumpFor(std::chrono::milliseconds(GetDoubleClickTime() + 300));
    // Closes whatever opens within 1.5 s; nothing should open, so acted stays false.
    auto none = DriveNextModal(talvex::test::gui::CloseBox, 1500ms);
    ASSERT_TRUE(talvex::test::gui::ClickWithInput(list, centreOf(cellRect(list, 0, 3))));
    PumpFor(1800ms);
    EXPECT_FALSE(none->acted) << "a click on the current row opened a menu";
    // Still three: the click on the already current row saved nothing.
    EXPECT_EQ(engine_->count("SetVMRules"), 3u);
  });
  EXPECT_EQ(code, 0);
}

TEST_F(SettingsVMGui, RemovalAsksAndKeepsTheVMOutWithoutAnEarlyRefresh) {
  seed(2);
  listAnswers(0);
  const int code = onScannedPage([&](Shell&, SettingsPage& page) {
    const std::string alpha = page.vmModel().table().rows()[0].instance.ID;
    page.vmTable()->setCurrentRow(0);
    // Cancel first: the state must keep no exclusion and the table both rows.
    auto cancelled = DriveNextModal(talvex::test::gui::PressCancel);
    press(page.vmRemoveButton());
    ASSERT_TRUE(PumpUntil([&] { return cancelled->acted; }, 10s));
    EXPECT_TRUE(stored().VMExcludedIDs.empty());
    EXPECT_EQ(page.vmTable()->model().rowCount(), 2);

    auto confirmed = DriveNextModal(talvex::test::gui::PressOk);
    press(page.vmRemoveButton());
    ASSERT_TRUE(PumpUntil([&] { return confirmed->acted; }, 10s));
    PumpFor(100ms);
    EXPECT_EQ(stored().VMExcludedIDs, (std::vector<std::string>{alpha}));
    EXPECT_EQ(page.vmTable()->model().rowCount(), 1);
    EXPECT_EQ(page.vmTable()->model().text(0, 0), "Beta");
    EXPECT_EQ(page.feedbackLabel()->text(), "已移除「Alpha」。");
    EXPECT_EQ(engine_->count("KickVMRefresh"), 0u);
    // The next scans keep it out.
    PumpFor(6s);
    EXPECT_EQ(page.vmTable()->model().rowCount(), 1);
    EXPECT_EQ(page.vmSummaryLabel()->text(), "检测到 1 台虚拟机。");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(SettingsVMGui, TheOneClickRewritesTheFixturesAndASecondClickStartsNothing) {
  seed(3);
  listAnswers(0);
  // The DHCP stop is held back 1.5 s, so the run is still going when the second press and the
  // direct configureVMs call come.
  tools_.Answer("sc.exe", std::vector<std::string>{"stop", "VMnetDHCP"},
                {FakeStep{.output = "STATE : 3  STOP_PENDING\r\n", .delayMs = 1500}});
  const int code = onScannedPage([&](Shell& shell, SettingsPage& page) {
    const std::string alpha = page.vmModel().table().rows()[0].instance.ID;
    const std::string beta = page.vmModel().table().rows()[1].instance.ID;
    press(page.vmConfigureButton());
    // Disabled at once by the press, before any of the run's tools answer.
    EXPECT_FALSE(page.vmConfigureButton()->enabled);
    EXPECT_EQ(page.feedbackLabel()->text(), "正在检查虚拟化组件并逐台配置虚拟机网络…");
    press(page.vmConfigureButton());  // disabled
    shell.pages[kSettingsPage]->configureVMs();  // the unattended hook: one run at a time
    // The text is unchanged, so the hook started no second run; the engine calls checked below
    // confirm one run.
    EXPECT_EQ(page.feedbackLabel()->text(), "正在检查虚拟化组件并逐台配置虚拟机网络…");
    ASSERT_TRUE(PumpUntil([&] { return !page.vmModel().configuring(); }, 60s));
    PumpFor(200ms);
    EXPECT_TRUE(page.vmConfigureButton()->enabled);

    const std::string summary = page.feedbackLabel()->text();
    // Both VMs are configured though the gateway fails, since system() lists no network
    // interfaces.
    EXPECT_TRUE(summary.starts_with("虚拟机网络配置完成：2/2 台成功（VMnet1，网段 192.168.170.*）。 宿主网关配置失败："))
        << summary;
    EXPECT_TRUE(summary.ends_with(" 已重启 VMware DHCP 服务，IP 预约已生效。")) << summary;
    EXPECT_EQ(engine_->calls, (std::vector<std::string>{"SetGatewayState", "SetVMRules"})) << "one run only";
    const ProfileSettings profile = stored();
    // Rules follow row order: Alpha to node 1, Beta to node 2.
    EXPECT_EQ(profile.VMRules, (std::vector<VMRule>{{alpha, "1"}, {beta, "2"}}));
    ASSERT_TRUE(profile.VMNetworkResults);
    EXPECT_TRUE(profile.VMNetworkResults->at(alpha).OK) << profile.VMNetworkResults->at(alpha).Message;
    EXPECT_NE(talvex::test::ReadFile(vmx("Alpha")).find("ethernet0.vnet = \"VMnet1\""), std::string::npos);
    // One address reservation per configured VM, both inside the conf's subnet.
    EXPECT_NE(talvex::test::ReadFile(dhcpConf()).find("fixed-address 192.168.170.2;"), std::string::npos);
    EXPECT_NE(talvex::test::ReadFile(dhcpConf()).find("fixed-address 192.168.170.3;"), std::string::npos);
    EXPECT_EQ(page.vmTable()->model().text(0, 3), "#1 · 127.0.0.2");
    EXPECT_TRUE(page.vmTable()->model().text(0, 1).starts_with("成功")) << page.vmTable()->model().text(0, 1);

    // What the user sees, each part read back from its own window.
    scrollIntoView(page, page.vmBox()->handle());
    const talvex::test::gui::Rgb white{255, 255, 255};
    // Thresholds are least shares of non-white pixels: 0.005 is one pixel in 200.
    talvex::test::gui::ExpectInk(page.vmTable()->header(), white, 0.005, "settings-vm-header");
    talvex::test::gui::ExpectInk(page.vmSummaryLabel()->handle(), white, 0.003, "settings-vm-summary");
    expectInkIn(page.vmTable()->listView(), cellRect(page.vmTable()->listView(), 0, 3), white, 0.005,
                "settings-vm-bound-cell");
    // Saved every time, unlike the ink checks, which save only when they fail.
    talvex::test::gui::SaveScreenshot(shell.mw->handle(), "settings-vm");
  });
  EXPECT_EQ(code, 0);
}

// A VM taken out while the tools run (the DHCP restart hangs for 5 s) stays out and unbound.
TEST_F(SettingsVMGui, AVMRemovedDuringTheRunStaysOutAndUnbound) {
  seed(3);
  listAnswers(0);
  // The DHCP stop is held back 5 s, so after the 1 s pump below the run is still going when the
  // removal is confirmed.
  tools_.Answer("sc.exe", std::vector<std::string>{"stop", "VMnetDHCP"},
                {FakeStep{.output = "STATE : 3  STOP_PENDING\r\n", .delayMs = 5000}});
  const int code = onScannedPage([&](Shell&, SettingsPage& page) {
    const std::string alpha = page.vmModel().table().rows()[0].instance.ID;
    const std::string beta = page.vmModel().table().rows()[1].instance.ID;
    press(page.vmConfigureButton());
    PumpFor(1s);
    ASSERT_TRUE(page.vmModel().configuring()) << "the run ended before the removal: the case proves nothing";
    page.vmTable()->setCurrentRow(0);
    auto confirmed = DriveNextModal(talvex::test::gui::PressOk);
    press(page.vmRemoveButton());
    ASSERT_TRUE(PumpUntil([&] { return confirmed->acted; }, 10s));
    ASSERT_TRUE(PumpUntil([&] { return !page.vmModel().configuring(); }, 60s));
    PumpFor(200ms);
    const ProfileSettings profile = stored();
    EXPECT_EQ(profile.VMExcludedIDs, (std::vector<std::string>{alpha}));
    // The removed VM gets no rule though the run began before its removal, while Beta keeps node
    // 2.
    EXPECT_EQ(ruleOf(profile, alpha), "<none>");
    EXPECT_EQ(ruleOf(profile, beta), "2");
    ASSERT_EQ(page.vmTable()->model().rowCount(), 1);
    EXPECT_EQ(page.vmTable()->model().text(0, 0), "Beta");
  });
  EXPECT_EQ(code, 0);
}

// 5,000 enabled nodes: the combo holds 5,001 entries and the picker opens with as many (about half
// a second under Wine) without losing a row.
TEST_F(SettingsVMGui, FiveThousandNodesFillTheComboAndThePicker) {
  seed(5000);
  listAnswers(0);
  const int code = onScannedPage([&](Shell&, SettingsPage& page) {
    const std::string beta = page.vmModel().table().rows()[1].instance.ID;
    // 5,000 nodes plus the no-node entry.
    EXPECT_EQ(page.nodeCombo()->count(), 5001);
    EXPECT_EQ(page.nodeCombo()->item(5000), "5000 · 127.0.0.1:1080");
    page.vmTable()->setCurrentRow(1);
    // 20 s leaves time for a picker of 5,001 items to open; item 3 is node "3".
    auto picker = DriveNextModal(talvex::test::gui::ChooseMenuItem(3), 20s);
    const POINT name = centreOf(cellRect(page.vmTable()->listView(), 1, 0));
    PostMessageW(page.vmTable()->listView(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(name.x, name.y));
    ASSERT_TRUE(PumpUntil([&] { return picker->acted; }, 20s));
    PumpFor(300ms);
    EXPECT_EQ(ruleOf(stored(), beta), "3");
    EXPECT_EQ(page.vmTable()->model().rowCount(), 2);
    // The combo follows the picked node to index 3.
    EXPECT_EQ(page.nodeCombo()->currentIndex(), 3);
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace talvex::ui

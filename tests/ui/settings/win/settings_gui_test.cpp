// The settings page in the real shell (ShellHarness) at 96 and 144 DPI: mode cards, saved names and
// options, added shortcuts and drops, and repair off the window thread. The settings-<dpi>dpi.png
// screenshot is saved here.
#include "ui/settings/win/settings_page.hpp"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "contracts/error.hpp"
#include "contracts/models.hpp"
#include "platform/win/wide_text.hpp"
#include "repair/repair.hpp"
#include "store/store.hpp"
#include "support/fake_tool.hpp"
#include "support/win/file_drop.hpp"
#include "support/win/gui.hpp"
#include "ui/support/shell_harness.hpp"
#include "ui/theme/colours.hpp"
#include "ui/theme/win/ui_button.hpp"
#include "ui/toast/win/toast.hpp"
#include "uikit/win/check_box.hpp"
#include "uikit/win/edit.hpp"
#include "uikit/win/label.hpp"
#include "uikit/win/radio_button.hpp"
#include "winapi/autostart.hpp"
#include "winapi/os_info.hpp"

namespace talvex::ui {
namespace {

using namespace std::chrono_literals;
using contracts::ProfileSettings;
using contracts::ProxyMode;
using talvex::test::gui::ClickButton;
using talvex::test::gui::ClickByMessage;
using talvex::test::gui::PumpFor;
using talvex::test::gui::PumpUntil;
using test::ShellHarness;

constexpr int kSettingsIndex = 2;

SettingsPage* settingsOf(Shell& shell) {
  auto* page = dynamic_cast<SettingsPage*>(shell.pages[kSettingsIndex].get());
  EXPECT_NE(page, nullptr);
  return page;
}

// A click in the middle of one of the theme's buttons, as the mouse gives it.
void press(UiButton* button) {
  ASSERT_NE(button, nullptr);
  RECT rect{};
  GetClientRect(button->handle(), &rect);
  ClickByMessage(button->handle(), {rect.right / 2, rect.bottom / 2});
  PumpFor(50ms);
}

// A widget's rectangle in the main window's client coordinates.
RECT clientRectOf(HWND widget, HWND main) {
  RECT rect{};
  GetWindowRect(widget, &rect);
  MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

talvex::test::gui::Rgb rgbOf(Colour colour) { return {colour.red, colour.green, colour.blue}; }

// The toast outlives the shell's Application, whose window classes it holds: it goes first, so
// that the next case's shell can register them again.
void closeShell(Shell& shell) {
  if (ToastWindow* toast = ensureToastWindow(); toast != nullptr && toast->handle() != nullptr) {
    DestroyWindow(toast->handle());
  }
  ShellHarness::closeConfirmed(shell);
}

class SettingsGui : public ::testing::Test {
 protected:
  void SetUp() override {
    SetToastObserverForTest([this](std::string_view text, ToastKind kind) { toasts_.push_back({std::string(text), kind}); });
  }
  void TearDown() override { SetToastObserverForTest({}); }

  void seedMode(ProxyMode mode) {
    ProfileSettings profile;
    profile.Mode = mode;
    profile.WindowsPerNode = 3;
    harness_.seed({}, profile);
  }
  // The profile as the state file holds it.
  ProfileSettings stored() {
    auto opened = store::Store::OpenAt(harness_.statePath(), harness_.options.stateOptions().storeOptions);
    EXPECT_TRUE(opened.ok());
    return opened.ok() ? (*opened)->Snapshot().Settings : ProfileSettings{};
  }
  // The shell's run; a toolkit error that escapes it is reported with its text.
  int run(const std::function<void(Shell&)>& body) {
    try {
      return harness_.run(body);
    } catch (const contracts::Error& error) {
      ADD_FAILURE() << "the shell failed: " << error.message();
      return -1;
    }
  }
  // Shows the settings page and lets its first paint happen.
  SettingsPage* open(Shell& shell) {
    shell.show(kSettingsIndex);
    PumpFor(400ms);
    return settingsOf(shell);
  }

  struct SeenToast {
    std::string text;
    ToastKind kind;
  };
  ShellHarness harness_;
  std::vector<SeenToast> toasts_;
};

TEST_F(SettingsGui, AModeClickSavesAtOnceAndFramesTheChosenCard) {
  seedMode(ProxyMode::kSequential);
  const int code = run([&](Shell& shell) {
    SettingsPage* page = open(shell);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->modeButton(2), nullptr);
    ClickButton(page->modeButton(2)->handle());
    PumpFor(300ms);
    EXPECT_EQ(stored().Mode, ProxyMode::kCustom);
    EXPECT_TRUE(page->modeButton(2)->checked());
    EXPECT_FALSE(page->modeButton(0)->checked());
    EXPECT_EQ(page->feedbackLabel()->text(), "代理模式已切换为「自定义游戏进程」，分配规则已按新模式生效。");
    HWND main = shell.mw->handle();
    for (int row = 0; row < 4; ++row) {
      // The frame's top line: the one-unit border above the card's body.
      RECT frame = clientRectOf(page->modeFrame(row)->handle(), main);
      RECT line{frame.left + 8, frame.top, frame.right - 8, frame.top + 1};
      ExpectMeanColour(main, line, rgbOf(row == 2 ? colorAccent : colorBorder), 12,
                       "settings-mode-frame-" + std::to_string(row));
    }
    talvex::test::gui::SaveScreenshot(main, "settings");

    ClickButton(page->modeButton(3)->handle());
    PumpFor(300ms);
    EXPECT_EQ(stored().Mode, ProxyMode::kVM);
    EXPECT_FALSE(IsWindowVisible(page->processBox()->handle()));
    ClickButton(page->modeButton(0)->handle());
    PumpFor(300ms);
    EXPECT_TRUE(IsWindowVisible(page->processBox()->handle()));
    closeShell(shell);
  });
  EXPECT_EQ(code, 0);
}

TEST_F(SettingsGui, TypedNamesAndTheStartupOptionReachTheStateAndTheRunKey) {
  seedMode(ProxyMode::kCustom);
  // The production seam: the Run value is written for this test binary.
  const auto testing = harness_.options.stateOptions;
  harness_.options.stateOptions = [testing] {
    AppStateOptions options = testing();
    options.self.executable = winapi::SelfExecutable;
    options.self.setAutoStart = winapi::SetAutoStart;
    return options;
  };
  const int code = run([&](Shell& shell) {
    SettingsPage* page = open(shell);
    ASSERT_NE(page, nullptr);
    HWND edit = page->processEdit()->handle();
    SendMessageW(edit, WM_SETFOCUS, 0, 0);
    talvex::test::gui::TypeText(edit, L"zeta\r# mine\rAlpha.EXE\rC:\\Games\\beta");
    ClickButton(page->startupBox()->handle());
    press(page->saveButton());
    EXPECT_EQ(stored().CustomProcessNames, (std::vector<std::string>{"Alpha.EXE", "beta.exe", "zeta.exe"}));
    EXPECT_TRUE(stored().StartUIWithWindows);
    EXPECT_TRUE(page->feedbackLabel()->text().starts_with("设置已保存（")) << page->feedbackLabel()->text();
    HKEY run = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_READ, &run),
              ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(run, L"TALVEX", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    ClickButton(page->startupBox()->handle());
    press(page->saveButton());
    EXPECT_FALSE(stored().StartUIWithWindows);
    EXPECT_EQ(RegQueryValueExW(run, L"TALVEX", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    RegCloseKey(run);
    closeShell(shell);
  });
  EXPECT_EQ(code, 0);
}

// Saves a shortcut at `link` pointing at `target`, through the shell's link object.
void saveShortcut(const std::wstring& link, const std::wstring& target) {
  CoInitialize(nullptr);
  IShellLinkW* shellLink = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                             reinterpret_cast<void**>(&shellLink)),
            S_OK);
  EXPECT_EQ(shellLink->SetPath(target.c_str()), S_OK);
  IPersistFile* file = nullptr;
  ASSERT_EQ(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
  EXPECT_EQ(file->Save(link.c_str(), TRUE), S_OK);
  file->Release();
  shellLink->Release();
  CoUninitialize();
}

TEST_F(SettingsGui, AShortcutComesInByBrowsingAndAProgramByADropInVMMode) {
  seedMode(ProxyMode::kCustom);
  // ASCII only: Wine's link object keeps its paths in the ANSI code page.
  const std::wstring folder = platform::win::wide(harness_.folder());
  const std::wstring target = folder + L"\\Games\\Linked Game.exe";
  std::filesystem::create_directories(folder + L"\\Games");
  std::ofstream(std::filesystem::path(target)) << "MZ";
  const std::wstring link = folder + L"\\Linked.lnk";
  saveShortcut(link, target);
  std::vector<std::string> chosen = {platform::win::utf8(link)};
  harness_.options.pages.settings = [&chosen](uikit::Composite& host, AppState& state, uikit::Window& mw) {
    SettingsPageSeams seams;
    seams.chooseFile = [&chosen](const uikit::Window&) -> std::optional<std::string> {
      if (chosen.empty()) return std::nullopt;
      std::string path = chosen.back();
      chosen.pop_back();
      return path;
    };
    return newSettingsPage(host, state, mw, std::move(seams));
  };
  const int code = run([&](Shell& shell) {
    SettingsPage* page = open(shell);
    ASSERT_NE(page, nullptr);
    press(page->browseButton());
    EXPECT_EQ(page->processEdit()->text(), "Linked Game.exe");
    press(page->browseButton());  // cancelled: nothing changes
    EXPECT_EQ(page->processEdit()->text(), "Linked Game.exe");
    EXPECT_TRUE(toasts_.empty());

    ClickButton(page->modeButton(3)->handle());
    PumpFor(200ms);
    SendMessageW(shell.mw->handle(), WM_DROPFILES,
                 reinterpret_cast<WPARAM>(talvex::test::gui::ShellDrop({L"C:\\Games\\Dropped.exe", L"C:\\notes.txt"})), 0);
    PumpFor(100ms);
    EXPECT_NE(page->model().editText().find("Dropped.exe"), std::string::npos);
    EXPECT_EQ(page->feedbackLabel()->text(),
              "已添加到列表，但当前模式不保存进程名；请切换到「模拟器编号绑定」或「自定义游戏进程」模式后再添加。");
    ASSERT_EQ(toasts_.size(), 1u);
    EXPECT_TRUE(toasts_[0].text.starts_with("添加进程：C:\\notes.txt：")) << toasts_[0].text;
    closeShell(shell);
  });
  EXPECT_EQ(code, 0);
}

TEST_F(SettingsGui, TheRealFileDialogCancelledChangesNothing) {
  seedMode(ProxyMode::kCustom);
  const int code = run([&](Shell& shell) {
    SettingsPage* page = open(shell);
    ASSERT_NE(page, nullptr);
    auto driven = talvex::test::gui::DriveNextModal(talvex::test::gui::PressCancel);
    press(page->browseButton());
    PumpUntil([&] { return driven->acted; }, 10s);
    EXPECT_TRUE(driven->acted);
    EXPECT_EQ(page->processEdit()->text(), "");
    closeShell(shell);
  });
  EXPECT_EQ(code, 0);
}

TEST_F(SettingsGui, RepairRunsOffTheWindowThreadAndItsSummaryComesBackAsAToast) {
  seedMode(ProxyMode::kSequential);
  // The real steps over the fake netsh.exe and ipconfig.exe; the DNS flush hangs for 5 s.
  talvex::test::FakeToolFolder tools;
  tools.Plant("netsh.exe");
  tools.Plant("ipconfig.exe");
  tools.Answer("ipconfig.exe", std::nullopt, {talvex::test::FakeStep{.delayMs = 5000}});
  tools.AnswerOtherwise({});
  repair::Host host = repair::SystemHost();
  host.toolFolder = tools.Folder();
  host.setMachineDword = [](std::string_view, std::string_view, std::uint32_t) -> contracts::Status { return {}; };
  harness_.options.pages.settings = [host](uikit::Composite& pageHost, AppState& state, uikit::Window& mw) {
    SettingsPageSeams seams;
    seams.repair = [host] { return repair::Summary(repair::Run(host)); };
    return newSettingsPage(pageHost, state, mw, std::move(seams));
  };
  // Counted for as long as the shell ticks, which is past the body's end: through the exit guard's
  // question, whose modal loop ticks on. A counter in the body would be a dead stack slot by then.
  int ticks = 0;
  const int code = run([&](Shell& shell) {
    SettingsPage* page = open(shell);
    ASSERT_NE(page, nullptr);
    auto driven = talvex::test::gui::DriveNextModal(talvex::test::gui::PressOk);
    press(page->repairButton());
    ASSERT_TRUE(driven->acted);
    shell.ticker.registerTick([&ticks] { ++ticks; });
    // Typed while the tools run: the outcome must not put the older text back.
    talvex::test::gui::TypeText(page->processEdit()->handle(), L"typed");
    PumpFor(2500ms);
    EXPECT_GE(ticks, 2);
    EXPECT_FALSE(page->repairButton()->enabled);
    EXPECT_TRUE(toasts_.empty());
    press(page->repairButton());  // disabled: no second box, no second run
    EXPECT_TRUE(PumpUntil([&] { return !toasts_.empty(); }, 15s));
    ASSERT_EQ(toasts_.size(), 1u);
    EXPECT_EQ(toasts_[0].kind, toastInfo);
    EXPECT_TRUE(toasts_[0].text.starts_with("1. ")) << toasts_[0].text;
    EXPECT_TRUE(page->repairButton()->enabled);
    EXPECT_NE(page->processEdit()->text().find("typed"), std::string::npos);
    EXPECT_EQ(tools.Calls().size(), 3u);
    closeShell(shell);
  });
  EXPECT_EQ(code, 0);
}

TEST_F(SettingsGui, AFailingRepairGivesACrashEntryAndTheButtonBack) {
  seedMode(ProxyMode::kSequential);
  harness_.options.pages.settings = [](uikit::Composite& host, AppState& state, uikit::Window& mw) {
    SettingsPageSeams seams;
    seams.repair = []() -> std::string { throw std::runtime_error("repair tool exploded"); };
    return newSettingsPage(host, state, mw, std::move(seams));
  };
  const int code = run([&](Shell& shell) {
    SettingsPage* page = open(shell);
    ASSERT_NE(page, nullptr);
    auto driven = talvex::test::gui::DriveNextModal(talvex::test::gui::PressOk);
    press(page->repairButton());
    ASSERT_TRUE(driven->acted);
    // The crash entry comes first, with the task's stack: under Wine the stack's symbols alone can
    // take several seconds in a fresh prefix.
    EXPECT_TRUE(PumpUntil([&] { return page->repairButton()->enabled; }, 30s));
    EXPECT_TRUE(toasts_.empty());
    closeShell(shell);
  });
  EXPECT_EQ(code, 0);
  const std::string crash = harness_.crashLogText();
  EXPECT_NE(crash.find("ui.repair"), std::string::npos) << crash;
  EXPECT_NE(crash.find("repair tool exploded"), std::string::npos) << crash;
}

}  // namespace
}  // namespace talvex::ui

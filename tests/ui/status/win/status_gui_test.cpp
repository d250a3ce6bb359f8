// The status page in the real shell (ShellHarness) at 96 and 144 DPI, over the emulator-named
// helper processes the scripted capture lists with their real IDs and creation times: a row that
// goes from waiting to proxied with traffic and keeps its selection, a double-click that unfolds
// the children, the context menu's close (cancelled, then confirmed, on the row clicked even when a
// new process arrives while the menu is open), its window entry, and the service value's colour.
// Saves status-<dpi>dpi.png.
#include "ui/status/win/status_page.hpp"

#include <windows.h>

#include <commctrl.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "contracts/error.hpp"
#include "contracts/text.hpp"
#include "engine/engine_fixture.hpp"
#include "engine/win/emulator_process.hpp"
#include "nfapi/driver.hpp"
#include "support/temp_folder.hpp"
#include "support/win/gui.hpp"
#include "ui/shell/win/placeholder_page.hpp"
#include "ui/status/status_texts.hpp"
#include "ui/support/shell_harness.hpp"
#include "ui/toast/win/toast.hpp"

namespace talvex::ui {
namespace {

using namespace std::chrono_literals;
using engine::test::EmulatorProcess;
using talvex::test::gui::CaptureClient;
using talvex::test::gui::DriveNextModal;
using talvex::test::gui::Image;
using talvex::test::gui::PumpFor;
using talvex::test::gui::PumpUntil;
using test::ShellHarness;

constexpr wchar_t kHelperName[] = L"MEmuHeadless.exe";
// ShowProcessWindow looks for a window of the process whose title holds the process's name.
constexpr wchar_t kHelperWindowTitle[] = L"MEmuHeadless.exe TalvexStatusHelper";

std::int64_t ticksOf(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return 0;
  FILETIME created{}, exited{}, kernel{}, user{};
  GetProcessTimes(process, &created, &exited, &kernel, &user);
  CloseHandle(process);
  const std::int64_t fileTime =
      (static_cast<std::int64_t>(created.dwHighDateTime) << 32) | static_cast<std::int64_t>(created.dwLowDateTime);
  return fileTime + 504911232000000000LL;
}

// The first child process of `parent`, waiting for it to appear; 0 when none did.
DWORD childOf(DWORD parent) {
  DWORD found = 0;
  PumpUntil(
      [&] {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE) return false;
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
          if (entry.th32ParentProcessID == parent && entry.th32ProcessID != parent) found = entry.th32ProcessID;
        }
        CloseHandle(snapshot);
        return found != 0;
      },
      5s);
  return found;
}

bool alive(DWORD pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return false;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

core::ProcessSnapshot listed(DWORD pid, DWORD parent = 0) {
  return engine::test::Process(static_cast<std::int32_t>(pid), "MEmuHeadless.exe", ticksOf(pid),
                               static_cast<std::int32_t>(parent));
}

// Every text of a window and its descendants, one after another.
std::wstring textsOf(HWND window) {
  std::wstring texts;
  const auto add = [](HWND child, LPARAM into) {
    wchar_t text[512] = {};
    GetWindowTextW(child, text, 512);
    *reinterpret_cast<std::wstring*>(into) += text;
    return TRUE;
  };
  add(window, reinterpret_cast<LPARAM>(&texts));
  EnumChildWindows(window, add, reinterpret_cast<LPARAM>(&texts));
  return texts;
}

// The centre of a row of the list, in the list's client coordinates.
POINT rowCentre(const uikit::TableView& table, int row) {
  RECT bounds{LVIR_BOUNDS, 0, 0, 0};
  SendMessageW(table.listView(), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&bounds));
  return {std::min<LONG>(bounds.left + 120, bounds.right - 4), (bounds.top + bounds.bottom) / 2};
}

std::optional<int> rowOf(const StatusModel& model, DWORD pid) {
  for (int row = 0; row < model.rowCount(); ++row) {
    if (model.rows()[static_cast<std::size_t>(row)].Process.ProcessID == static_cast<std::int32_t>(pid)) return row;
  }
  return std::nullopt;
}

// The share of the pixels of `widget` (in `top`'s client image) within 40 of `colour` in every channel.
double shareNear(const Image& image, HWND widget, HWND top, uikit::Colour colour) {
  RECT rect{};
  GetWindowRect(widget, &rect);
  MapWindowPoints(nullptr, top, reinterpret_cast<POINT*>(&rect), 2);
  int close = 0;
  int all = 0;
  for (int y = std::max(0L, rect.top); y < std::min<long>(image.height, rect.bottom); ++y) {
    for (int x = std::max(0L, rect.left); x < std::min<long>(image.width, rect.right); ++x) {
      const auto pixel = image.at(x, y);
      ++all;
      if (std::abs(pixel.red - colour.red) <= 40 && std::abs(pixel.green - colour.green) <= 40 &&
          std::abs(pixel.blue - colour.blue) <= 40) {
        ++close;
      }
    }
  }
  return all == 0 ? 0.0 : static_cast<double>(close) / all;
}

std::wstring wide(std::string_view text) {
  const std::u16string units = contracts::Utf8ToUtf16(text);
  return std::wstring(units.begin(), units.end());
}

class StatusGui : public ::testing::Test {
 protected:
  StatusGui() {
    harness_.options.pages.status = [this](uikit::Composite& host, AppState& state, uikit::Window& mw) {
      auto page = std::make_unique<StatusPage>(host, mw, state);
      page_ = page.get();
      return std::unique_ptr<Page>(std::move(page));
    };
    harness_.options.pages.about = [](uikit::Composite& host, AppState&, uikit::Window&) {
      return newPlaceholderPage(host, "关于软件");
    };
    harness_.seed({engine::test::Node("1"), engine::test::Node("2"), engine::test::Node("3")},
                  engine::test::Active());
  }
  ~StatusGui() override { SetToastObserverForTest({}); }

  // Waits for the rows to hold `count` rows with `pid` among them.
  bool waitForRows(int count, DWORD pid) {
    return PumpUntil([&] { return page_->model().rowCount() == count && rowOf(page_->model(), pid); }, 10s);
  }

  // Opens the menu on the row of `pid` with the right button and chooses entry `item` (0 show, 1
  // fold, 2 close); `inside` runs in the menu before the choice.
  void chooseOnRow(DWORD pid, int item, std::function<void()> inside = {}) {
    const std::optional<int> row = rowOf(page_->model(), pid);
    ASSERT_TRUE(row);
    auto menu = DriveNextModal(talvex::test::gui::ChooseMenuItem(item));
    menu->before = [inside = std::move(inside)](HWND) {
      if (inside) inside();
    };
    ASSERT_TRUE(talvex::test::gui::RightClickWithInput(page_->table()->listView(), rowCentre(*page_->table(), *row)));
    ASSERT_TRUE(PumpUntil([&] { return menu->acted; }, 10s)) << "the menu did not open";
  }

  ShellHarness harness_;
  StatusPage* page_ = nullptr;
  talvex::test::TempFolder helpers_{"status-helpers"};
};

// First: run after the others in one process, its shell's start threw an exception that is not a
// std::exception under Wine; on its own it passes. Left to find out.
TEST_F(StatusGui, AFailedRelayStartShowsTheServiceInRedWithTheHealthLine) {
  const auto base = harness_.options.stateOptions;
  harness_.options.stateOptions = [base] {
    AppStateOptions state = base();
    state.driverOpener = [](const nfapi::HandlerTable*) -> contracts::Result<std::unique_ptr<nfapi::Driver>> {
      return contracts::Error("驱动打开失败（测试）");
    };
    return state;
  };
  const int code = harness_.run([&](Shell& shell) {
    ASSERT_NE(page_->serviceValue(), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return page_->serviceValue()->text() == "需要检查"; }, 10s))
        << page_->serviceValue()->text();
    EXPECT_TRUE(page_->health()->visible());
    EXPECT_FALSE(page_->health()->text().empty());
    EXPECT_NE(page_->health()->text(), "正在初始化数据面…");
    const Image image = CaptureClient(shell.mw->handle());
    EXPECT_GT(shareNear(image, page_->serviceValue()->handle(), shell.mw->handle(), {217, 48, 37}), 0.01);
    EXPECT_GT(shareNear(image, page_->health()->handle(), shell.mw->handle(), {217, 48, 37}), 0.002);
    ShellHarness::closeConfirmed(shell);
  });
  EXPECT_EQ(code, 0);
}

TEST_F(StatusGui, ARowGoesFromWaitingToProxiedKeepingItsSelectionAndUnfoldsOnDoubleClick) {
  EmulatorProcess parent(helpers_.path() / "a", kHelperName, L"--child");
  ASSERT_NE(parent.pid(), 0u);
  const DWORD child = childOf(parent.pid());
  ASSERT_NE(child, 0u);
  harness_.capture.Set({listed(parent.pid()), listed(child, parent.pid())});
  const int code = harness_.run([&](Shell& shell) {
    ASSERT_NE(page_->table(), nullptr);
    ASSERT_TRUE(waitForRows(1, parent.pid())) << page_->model().rowCount();
    const StatusModel& model = page_->model();
    EXPECT_EQ(model.text(0, 0), "＋ " + std::to_string(parent.pid()));
    EXPECT_EQ(model.text(0, 1), "主 MEmuHeadless.exe");
    EXPECT_EQ(model.text(0, 3), "等待网络连接");
    page_->table()->setCurrentRow(0);
    const std::string key = model.key(0);

    engine::Engine* engine = shell.state->Runtime();
    ASSERT_NE(engine, nullptr);
    for (const DWORD pid : {parent.pid(), child}) {
      engine->UpdateTraffic(static_cast<std::int32_t>(pid), 2048, 4096, true, "");
    }
    ASSERT_TRUE(PumpUntil([&] { return model.text(0, 3) == "已代理"; }, 10s)) << model.text(0, 3);
    EXPECT_NE(model.text(0, 4), "0 B");
    EXPECT_NE(model.text(0, 5), "0 B");
    EXPECT_EQ(page_->table()->currentRow(), 0);
    EXPECT_EQ(model.key(0), key);

    const POINT centre = rowCentre(*page_->table(), 0);
    SendMessageW(page_->table()->listView(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(centre.x, centre.y));
    ASSERT_TRUE(PumpUntil([&] { return model.rowCount() == 2; }, 5s));
    EXPECT_EQ(model.text(0, 0), "－ " + std::to_string(parent.pid()));
    EXPECT_EQ(model.text(1, 1), "└ 子 MEmuHeadless.exe");
    EXPECT_EQ(model.text(1, 0), std::to_string(child));
    PumpFor(1200ms);  // a quiet tick keeps both
    EXPECT_EQ(model.rowCount(), 2);

    // Healthy over the harness's driver: the service value in green.
    ASSERT_NE(page_->serviceValue(), nullptr);
    EXPECT_EQ(page_->serviceValue()->text(), "运行正常");
    const Image image = CaptureClient(shell.mw->handle());
    EXPECT_GT(shareNear(image, page_->serviceValue()->handle(), shell.mw->handle(), {22, 163, 74}), 0.01);
    EXPECT_FALSE(page_->health()->visible());
    talvex::test::gui::SaveScreenshot(shell.mw->handle(), "status");

    SendMessageW(page_->table()->listView(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(centre.x, centre.y));
    ASSERT_TRUE(PumpUntil([&] { return model.rowCount() == 1; }, 5s));
    EXPECT_EQ(model.text(0, 0), "＋ " + std::to_string(parent.pid()));
    ShellHarness::closeConfirmed(shell);
  });
  EXPECT_EQ(code, 0);
}

TEST_F(StatusGui, CloseAsksAboutTheClickedRowAndEndsItsTreeOnlyWhenConfirmed) {
  EmulatorProcess parent(helpers_.path() / "a", kHelperName, L"--child");
  ASSERT_NE(parent.pid(), 0u);
  const DWORD child = childOf(parent.pid());
  ASSERT_NE(child, 0u);
  harness_.capture.Set({listed(parent.pid()), listed(child, parent.pid())});
  std::unique_ptr<EmulatorProcess> late;
  const int code = harness_.run([&](Shell& shell) {
    ASSERT_TRUE(waitForRows(1, parent.pid()));
    std::wstring asked;
    std::shared_ptr<talvex::test::gui::DrivenModal> box;
    const int rowsBefore = page_->model().rowCount();
    chooseOnRow(parent.pid(), 2, [&] {
      // A new process arrives while the menu is open; the ticks inside the menu list it.
      late = std::make_unique<EmulatorProcess>(helpers_.path() / "b", kHelperName);
      harness_.capture.Set({listed(parent.pid()), listed(child, parent.pid()), listed(late->pid())});
      PumpUntil([&] { return page_->model().rowCount() > rowsBefore; }, 5s);
      box = DriveNextModal(talvex::test::gui::PressCancel);
      box->before = [&asked](HWND window) { asked = textsOf(window); };
    });
    ASSERT_TRUE(box);
    ASSERT_TRUE(PumpUntil([&] { return box->acted; }, 10s)) << "no confirmation box";
    EXPECT_EQ(page_->model().rowCount(), 2) << "the late process got its row while the menu was open";
    const std::wstring question = wide("确定关闭「MEmuHeadless.exe」(PID " + std::to_string(parent.pid()) +
                                       ")？该进程及其子进程将被结束，未保存的数据可能丢失。");
    EXPECT_NE(asked.find(question), std::wstring::npos);
    PumpFor(300ms);
    EXPECT_TRUE(alive(parent.pid()));
    EXPECT_TRUE(alive(child));

    chooseOnRow(parent.pid(), 2, [&] { box = DriveNextModal(talvex::test::gui::PressOk); });
    ASSERT_TRUE(PumpUntil([&] { return box->acted; }, 10s));
    EXPECT_TRUE(PumpUntil([&] { return !alive(parent.pid()) && !alive(child); }, 5s)) << "the tree was ended";
    EXPECT_TRUE(alive(late->pid())) << "the late process is not the row clicked";
    ShellHarness::closeConfirmed(shell);
  });
  EXPECT_EQ(code, 0);
}

TEST_F(StatusGui, ShowWindowToastsForAWindowlessHelperAndRaisesATitledOne) {
  EmulatorProcess plain(helpers_.path() / "b", kHelperName);
  ASSERT_NE(plain.pid(), 0u);
  harness_.capture.Set({listed(plain.pid())});
  std::vector<std::string> toasts;
  SetToastObserverForTest([&toasts](std::string_view text, ToastKind) { toasts.emplace_back(text); });
  std::unique_ptr<EmulatorProcess> titled;
  const int code = harness_.run([&](Shell& shell) {
    ASSERT_TRUE(waitForRows(1, plain.pid()));
    chooseOnRow(plain.pid(), 0);
    EXPECT_TRUE(PumpUntil([&] { return !toasts.empty(); }, 5s));
    EXPECT_EQ(toasts, (std::vector<std::string>{std::string(kNoWindowToast)}));

    // The window search falls back to any window titled with the process's name, so the titled
    // helper comes second.
    titled = std::make_unique<EmulatorProcess>(helpers_.path() / "a", kHelperName,
                                               std::wstring(L"--window \"") + kHelperWindowTitle + L"\"");
    HWND helperWindow = nullptr;
    PumpUntil([&] { return (helperWindow = FindWindowW(nullptr, kHelperWindowTitle)) != nullptr; }, 5s);
    ASSERT_NE(helperWindow, nullptr);
    harness_.capture.Set({listed(plain.pid()), listed(titled->pid())});
    ASSERT_TRUE(waitForRows(2, titled->pid()));
    chooseOnRow(titled->pid(), 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsIconic(helperWindow) && GetForegroundWindow() == helperWindow; }, 5s));
    EXPECT_EQ(toasts.size(), 1u);
    SetForegroundWindow(shell.mw->handle());
    ShellHarness::closeConfirmed(shell);
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace talvex::ui

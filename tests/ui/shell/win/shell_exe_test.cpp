// TALVEX.exe's window under Wine + Xvfb, driven from this process by messages: the start order by
// the UI trace, a second start, the unattended close and first page, the exit guard's cancel and
// confirm, and a minimised close's saved placement. The data folder, ProgramData, TEMP and the
// crash log point into a temporary folder; the relay deploys the embedded stand-in driver.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_fixture.hpp"
#include "engine/win/emulator_process.hpp"
#include "store/store.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"
#include "support/win/gui.hpp"

namespace {

using namespace std::chrono_literals;
using talvex::test::ScopedEnvironment;
using talvex::test::TempFolder;

constexpr wchar_t kClass[] = L"TALVEX_Window";
constexpr wchar_t kTitle[] = L"TALVEX";

std::filesystem::path testBinaryFolder() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path();
}

// Polls `done` every 50 ms, pumping this thread's messages; false after `limit`.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return talvex::test::gui::PumpUntil(done, limit);
}

// The processes whose parent is `parent`, once at least one shows (the helper starts its child
// as it starts), or none after five seconds.
std::vector<DWORD> childrenOf(DWORD parent) {
  std::vector<DWORD> children;
  waitFor(
      [&] {
        children.clear();
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE) return false;
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
          if (entry.th32ParentProcessID == parent) children.push_back(entry.th32ProcessID);
        }
        CloseHandle(snapshot);
        return !children.empty();
      },
      5s);
  return children;
}

// One started TALVEX.exe: ended (its tree) when the object goes, should a case fail half way.
class Program {
 public:
  explicit Program(const std::filesystem::path& exe) {
    std::wstring commandLine = L"\"" + exe.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessW function (processthreadsapi.h): the test's environment, as set by the case.
    if (CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &info) == FALSE) {
      ADD_FAILURE() << "starting TALVEX.exe failed: " << GetLastError();
      return;
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    pid_ = info.dwProcessId;
  }
  ~Program() {
    if (process_ == nullptr) return;
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_, 99);
      WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The program's main window once it shows; null after `limit`.
  HWND window(std::chrono::milliseconds limit = 30s) const {
    HWND found = nullptr;
    waitFor(
        [&] {
          found = mainWindowOf(pid_);
          return found != nullptr && IsWindowVisible(found);
        },
        limit);
    return found;
  }
  // The exit code after the process ended, or -1 when it still runs after `limit`.
  long exitCode(std::chrono::milliseconds limit) const {
    if (process_ == nullptr) return -1;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
      if (std::chrono::steady_clock::now() > until) return -1;
      talvex::test::gui::PumpFor(50ms);
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<long>(code);
  }
  DWORD pid() const { return pid_; }

  static HWND mainWindowOf(DWORD pid) {
    for (HWND at = FindWindowExW(nullptr, nullptr, kClass, kTitle); at != nullptr;
         at = FindWindowExW(nullptr, at, kClass, kTitle)) {
      DWORD owner = 0;
      GetWindowThreadProcessId(at, &owner);
      if (owner == pid) return at;
    }
    return nullptr;
  }

 private:
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
};

// The program's toolkit dialog (the exit guard's question), once it shows.
HWND waitForDialog(DWORD pid, std::chrono::milliseconds limit = 10s) {
  HWND found = nullptr;
  waitFor(
      [&] {
        for (HWND at = FindWindowExW(nullptr, nullptr, L"TALVEX_Dialog", nullptr); at != nullptr;
             at = FindWindowExW(nullptr, at, L"TALVEX_Dialog", nullptr)) {
          DWORD owner = 0;
          GetWindowThreadProcessId(at, &owner);
          if (owner == pid && IsWindowVisible(at)) {
            found = at;
            return true;
          }
        }
        return false;
      },
      limit);
  return found;
}

class ShellExe : public ::testing::Test {
 protected:
  ShellExe() {
    for (const char* sub : {"data", "ProgramData", "Temp", "bin"}) std::filesystem::create_directories(folder_.path() / sub);
    std::filesystem::copy_file(testBinaryFolder() / "TALVEX.exe", exe(), std::filesystem::copy_options::overwrite_existing);
  }
  std::filesystem::path exe() const { return folder_.path() / "bin" / "TALVEX.exe"; }
  std::string log() const { return talvex::test::ReadFile(folder_.File("ProgramData/TALVEX/talvex.log")); }
  std::string state() const { return talvex::test::ReadFile(folder_.File("data/state.json")); }

  TempFolder folder_{"shell-exe"};
  ScopedEnvironment data_{"TALVEX_DATA_DIR", folder_.File("data")};
  ScopedEnvironment programData_{"ProgramData", folder_.File("ProgramData")};
  ScopedEnvironment temp_{"TEMP", folder_.File("Temp")};
  ScopedEnvironment tmp_{"TMP", folder_.File("Temp")};
  ScopedEnvironment crash_{"TALVEX_CRASH_LOG", folder_.File("crash.log")};
  ScopedEnvironment trace_{"TALVEX_UI_TRACE", "1"};
  ScopedEnvironment noExit_{"TALVEX_SMOKE_EXIT", ""};
  ScopedEnvironment noPage_{"TALVEX_SMOKE_PAGE", ""};
  // The about page's update check stays on loopback: a closed port refuses at once.
  ScopedEnvironment feed_{"TALVEX_VERSION_FEED", "https://127.0.0.1:9/feed"};
};

TEST_F(ShellExe, StartsInOrderShowsTheWindowAfterTheRuntimeAndClosesUnasked) {
  ScopedEnvironment closeAfter("TALVEX_SMOKE_EXIT", "3");
  Program program(exe());
  ASSERT_NE(program.window(), nullptr);
  EXPECT_EQ(program.exitCode(20s), 0) << "closed unasked after three seconds";
  const std::string log = this->log();
  std::size_t at = 0;
  for (const char* line : {"[ui] mainwindow created", "[ui] sidebar hwnd=", "[ui] page 0 min=", "[ui] page 3 min=",
                           "[ui] pages built and filled", "[ui] ticker started", "[ui] runtime started",
                           "[ui] entering message loop", "[ui] after-visible win=", "[ui] repaint scheduled",
                           "[ui] exit: closing fired", "[ui] exit: closing requested pids=0 auto=true",
                           "[ui] exit: ended 0 proxied processes"}) {
    const std::size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " after offset " << at << "\n" << log;
    at = found;
  }
  EXPECT_EQ(log.find("exit: confirm"), std::string::npos) << "nothing was asked";
}

TEST_F(ShellExe, ASecondStartEnds0AndRaisesTheFirstWindowNeverAForeignOne) {
  Program first(exe());
  HWND window = first.window();
  ASSERT_NE(window, nullptr);

  // A window of another program titled "TALVEX", above the program's own.
  WNDCLASSW foreignClass{};
  foreignClass.lpfnWndProc = DefWindowProcW;
  foreignClass.hInstance = GetModuleHandleW(nullptr);
  foreignClass.lpszClassName = L"CabinetWClassTest";
  RegisterClassW(&foreignClass);
  HWND foreign = CreateWindowExW(0, L"CabinetWClassTest", kTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(foreign, nullptr);
  ShowWindow(window, SW_MINIMIZE);
  talvex::test::gui::PumpFor(300ms);
  ShowWindow(foreign, SW_MINIMIZE);
  talvex::test::gui::PumpFor(300ms);

  // Even a state file that cannot be read: the second start never opens it.
  talvex::test::WriteFile(folder_.File("data/state.json"), "{ not json");
  Program second(exe());
  EXPECT_EQ(second.exitCode(30s), 0);
  talvex::test::gui::PumpFor(300ms);
  EXPECT_FALSE(IsIconic(window)) << "the first window was restored";
  EXPECT_TRUE(IsIconic(foreign)) << "the foreign window was left alone";
  DestroyWindow(foreign);

  PostMessageW(window, WM_CLOSE, 0, 0);
  HWND box = waitForDialog(first.pid());
  ASSERT_NE(box, nullptr);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(first.exitCode(20s), 0);
}

TEST_F(ShellExe, ExitGuardCancelKeepsRunningConfirmSavesThePlacementOfAMinimisedWindow) {
  ScopedEnvironment page("TALVEX_SMOKE_PAGE", "2");
  Program program(exe());
  HWND window = program.window();
  ASSERT_NE(window, nullptr);
  RECT shown{};
  GetWindowRect(window, &shown);

  PostMessageW(window, WM_CLOSE, 0, 0);
  HWND box = waitForDialog(program.pid());
  ASSERT_NE(box, nullptr);
  PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
  // Wine holds the program up for a while as it shows a box: wait until the box is gone, then
  // long enough for ticks in the main loop.
  EXPECT_TRUE(waitFor([&] { return !IsWindow(box); }, 10s));
  talvex::test::gui::PumpFor(2500ms);
  EXPECT_EQ(program.exitCode(0ms), -1) << "cancelled: still running";

  ShowWindow(window, SW_MINIMIZE);
  talvex::test::gui::PumpFor(500ms);
  ASSERT_TRUE(IsIconic(window));
  PostMessageW(window, WM_CLOSE, 0, 0);
  box = waitForDialog(program.pid());
  ASSERT_NE(box, nullptr);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(program.exitCode(20s), 0);
  // The log is read once the program has ended and flushed it.
  const std::string log = this->log();
  const std::size_t canceled = log.find("[ui] exit: confirm canceled");
  EXPECT_NE(canceled, std::string::npos) << log;
  EXPECT_NE(log.find("[ui] exit: confirm accepted", canceled), std::string::npos) << log;
  EXPECT_NE(log.find("[ui] tick 2"), std::string::npos) << "the tick went on";

  // The restored rectangle, not the minimised marker.
  const std::string saved = state();
  EXPECT_EQ(saved.find("-32000"), std::string::npos) << saved;
  for (const std::string& field :
       {"\"x\": " + std::to_string(shown.left), "\"y\": " + std::to_string(shown.top),
        "\"width\": " + std::to_string(shown.right - shown.left),
        "\"height\": " + std::to_string(shown.bottom - shown.top)}) {
    EXPECT_NE(saved.find(field), std::string::npos) << field << "\n" << saved;
  }
}

bool alive(DWORD pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return false;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

TEST_F(ShellExe, AConfirmedCloseEndsTheProxiedHelperTreesAndSparesABystander) {
  {
    talvex::store::StoreOptions options;
    options.log = nullptr;
    options.migrateLegacy = nullptr;
    options.protect = [](std::string_view password) -> talvex::contracts::Result<std::string> {
      return std::string(password);
    };
    options.unprotect = [](std::string_view text) -> talvex::contracts::Result<std::string> {
      return std::string(text);
    };
    auto opened = talvex::store::Store::OpenAt(folder_.File("data/state.json"), options);
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    ASSERT_TRUE((*opened)->SaveNodes({talvex::engine::test::Node("1"), talvex::engine::test::Node("2")}).ok());
    // Room for all four on their own: the engine decides in ascending process ID, and Wine hands
    // out freed IDs again, so a child may come before its parent and take a window of its own
    // instead of inheriting. With one window per node, the parent then finds no free node.
    talvex::contracts::ProfileSettings settings = talvex::engine::test::Active();
    settings.WindowsPerNode = 2;
    ASSERT_TRUE((*opened)->SaveSettings(settings).ok());
  }
  // Two proxied trees, each an emulator with a child of its own.
  talvex::engine::test::EmulatorProcess first(folder_.path() / "emu-a", L"MEmuHeadless.exe", L"--child");
  talvex::engine::test::EmulatorProcess second(folder_.path() / "emu-b", L"MEmuHeadless.exe", L"--child");
  talvex::engine::test::EmulatorProcess bystander(folder_.path() / "other", L"bystander.exe");
  ASSERT_NE(first.pid(), 0u);
  ASSERT_NE(second.pid(), 0u);
  ASSERT_NE(bystander.pid(), 0u);
  const std::vector<DWORD> firstChildren = childrenOf(first.pid());
  const std::vector<DWORD> secondChildren = childrenOf(second.pid());
  ASSERT_EQ(firstChildren.size(), 1u);
  ASSERT_EQ(secondChildren.size(), 1u);
  const std::string trees = "helpers " + std::to_string(first.pid()) + " > " + std::to_string(firstChildren[0]) +
                            ", " + std::to_string(second.pid()) + " > " + std::to_string(secondChildren[0]);

  Program program(exe());
  HWND window = program.window();
  ASSERT_NE(window, nullptr);
  PostMessageW(window, WM_CLOSE, 0, 0);
  HWND box = waitForDialog(program.pid());
  ASSERT_NE(box, nullptr);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(program.exitCode(30s), 0);

  EXPECT_TRUE(waitFor([&] { return !alive(first.pid()) && !alive(second.pid()); }, 5s)) << "both helpers ended";
  EXPECT_TRUE(waitFor([&] { return !alive(firstChildren[0]) && !alive(secondChildren[0]); }, 5s))
      << "and their children with them";
  EXPECT_TRUE(alive(bystander.pid())) << "the bystander was spared";
  const std::string log = this->log();
  // The children carry the emulator's name as well, so they are proxied processes of their own.
  EXPECT_NE(log.find("[ui] exit: closing requested pids=4 auto=false"), std::string::npos) << trees << "\n" << log;
  EXPECT_NE(log.find("[ui] exit: ended 4 proxied processes"), std::string::npos) << trees << "\n" << log;
  EXPECT_NE(state().find("\"windowPlacement\""), std::string::npos) << "the placement was saved";
}

}  // namespace

// The window shell in this process under wine64 + Xvfb, over a store of 5,000 nodes and a process
// capture of 2,000 processes: the start until the main window's first paint; the longest wait of a
// WM_NULL sent every 10 ms while the tick refreshes and a 5,000-node test job runs (no tool, scan or
// kill on the window thread); and a close with 20 emulator-named helper processes assigned, until
// Run returns. Wine's USER and GDI, not Windows'. TALVEX_BENCH_STALL_SECONDS shortens the 30 s.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "quiet_state.hpp"
#include "store/store.hpp"
#include "ui/shell/win/shell.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace talvex;

constexpr int kNodes = 5000;
constexpr int kProcesses = 2000;
constexpr int kHelpers = 20;

// The store options turn off logging and legacy migration, and protect and unprotect return their
// input unchanged, so the store holds passwords as given.
store::StoreOptions plainStore() {
  store::StoreOptions options;
  options.log = nullptr;
  options.migrateLegacy = nullptr;
  options.protect = [](std::string_view password) -> contracts::Result<std::string> { return std::string(password); };
  options.unprotect = [](std::string_view text) -> contracts::Result<std::string> { return std::string(text); };
  return options;
}

// Nodes get the IDs "1" through count, all enabled on the loopback address. Ports cycle through 1
// to 1000: i = 999 gives 1000 and i = 1000 gives 1.
std::vector<contracts::NodeRecord> nodes(int count) {
  std::vector<contracts::NodeRecord> list;
  for (int i = 1; i <= count; ++i) {
    contracts::NodeRecord node;
    node.ID = std::to_string(i);
    node.Enabled = true;
    node.Host = "127.0.0.1";
    node.Port = 1 + (i % 1000);  // nobody listens: each test fails fast
    list.push_back(std::move(node));
  }
  return list;
}

// The creation time's two 32-bit halves are joined into one 64-bit count, and a fixed offset is
// added before the value goes into CreationTimeUtcTicks. The result of GetProcessTimes is not
// checked.
std::int64_t creationTicks(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  GetProcessTimes(process, &created, &exited, &kernel, &user);
  return ((static_cast<std::int64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime) + 504911232000000000LL;
}

// The state is built later by the shell through this factory. Its capture always returns the same
// fixed process table, so the state never sees live processes.
ui::ShellOptions optionsFor(const std::string& statePath, engine::ProcessTable table) {
  ui::ShellOptions options;
  options.keepStateAfterRun = false;
  // The path and the table are captured by value, so the factory stays valid after this function
  // returns.
  options.stateOptions = [statePath, table] {
    ui::AppStateOptions state = bench::QuietStateOptions(statePath);
    state.capture = [table]() -> contracts::Result<engine::ProcessTable> { return table; };
    return state;
  };
  return options;
}

// The store file is written directly before the shell opens it, and every error is ignored. If the
// store fails to open, nothing is saved and the run starts from whatever the file holds.
void seed(const std::string& statePath, std::vector<contracts::NodeRecord> list) {
  auto opened = store::Store::OpenAt(statePath, plainStore());
  if (!opened) return;
  std::ignore = (*opened)->SaveNodes(std::move(list));
  contracts::ProfileSettings profile;
  profile.IsActive = true;
  profile.WindowsPerNode = 1;
  std::ignore = (*opened)->SaveSettings(profile);
}

// The loop drains every queued message, then waits up to 5 ms for new input, and repeats until the
// duration ends. The posted job lambda holds the window thread, so without this pumping the tick,
// the job's messages and the WM_NULL probes would all go unanswered.
void pumpFor(std::chrono::milliseconds duration) {
  const Clock::time_point until = Clock::now() + duration;
  MSG message;
  while (Clock::now() < until) {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

// In "--helper" mode this executable only sleeps for 60 s. Part 3 launches copies of it in that
// mode, so they stay alive until the close ends them or the bench terminates them.
int wmain(int argc, wchar_t** argv) {
  if (argc > 1 && std::wstring(argv[1]) == L"--helper") {
    Sleep(60'000);
    return 0;
  }
  // The process ID in the folder name keeps concurrent runs from sharing state files.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("talvex-shell-bench-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(folder / "ProgramData");
  // ProgramData and the crash log are pointed into the temporary folder. Passing nullptr for
  // TALVEX_UI_TRACE removes that variable.
  SetEnvironmentVariableW(L"ProgramData", (folder / "ProgramData").wstring().c_str());
  SetEnvironmentVariableW(L"TALVEX_CRASH_LOG", (folder / "crash.log").wstring().c_str());
  SetEnvironmentVariableW(L"TALVEX_UI_TRACE", nullptr);
  int stallSeconds = 30;
  // A value atoi cannot read gives 0, which is raised to the minimum of 1 second.
  if (const char* text = std::getenv("TALVEX_BENCH_STALL_SECONDS")) stallSeconds = std::max(1, std::atoi(text));

  // 1 and 2: the start, then the stalls over 2,000 processes and a 5,000-node job.
  {
    const std::string statePath = (folder / "busy.json").string();
    seed(statePath, nodes(kNodes));
    engine::ProcessTable table;
    // The PIDs run from 1000 to 2999. Each PID divisible by 10 is named MEmuHeadless.exe, which is
    // 200 of the 2,000, and the rest get unique svchost names.
    for (int pid = 1000; pid < 1000 + kProcesses; ++pid) {
      core::ProcessSnapshot process;
      process.ProcessID = pid;
      process.CreationTimeUtcTicks = 638000000000000000LL + pid;
      process.ProcessName = pid % 10 == 0 ? "MEmuHeadless.exe" : "svchost" + std::to_string(pid) + ".exe";
      table.emplace(pid, process);
    }
    ui::ShellOptions options = optionsFor(statePath, table);
    // The start is stamped before Run, so the first-paint figure includes opening the state and
    // creating the window.
    const Clock::time_point start = Clock::now();
    double firstPaint = 0;
    double stallMax = 0;
    options.entering = [&](ui::Shell& shell) {
      UpdateWindow(shell.mw->handle());  // the first paint, now
      firstPaint = ms(Clock::now() - start);
      // Posting defers the work until entering returns and the window thread reaches its queue.
      // Shell and stallMax are captured by reference and stay alive until Run returns.
      shell.mw->queue().post([&shell, &stallMax, stallSeconds] {
        std::vector<std::string> ids;
        for (int i = 1; i <= kNodes; ++i) ids.push_back(std::to_string(i));
        // The test job covers all 5,000 seeded node IDs.
        std::ignore = shell.state->StartTest(ids, "test");
        HWND window = shell.mw->handle();
        std::atomic<bool> done{false};
        // Every 10 ms the prober sends WM_NULL with a 10 s timeout. The time until the window
        // thread answers is one stall sample, and the longest sample is kept. Only this thread
        // writes stallMax, and it is read after the join.
        std::thread prober([&] {
          const Clock::time_point until = Clock::now() + std::chrono::seconds(stallSeconds);
          while (Clock::now() < until) {
            const Clock::time_point sent = Clock::now();
            DWORD_PTR result = 0;
            SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 10'000, &result);
            stallMax = std::max(stallMax, ms(Clock::now() - sent));
            std::this_thread::sleep_for(10ms);
          }
          done = true;
        });
        while (!done) pumpFor(50ms);
        prober.join();
        // The job is cancelled before the window is asked to close.
        shell.state->CancelJob();
        SetEnvironmentVariableW(L"TALVEX_SMOKE_EXIT", nullptr);
        PostMessageW(window, WM_CLOSE, 0, 0);
      });
    };
    // Unasked: the bench has no one to confirm the close.
    SetEnvironmentVariableW(L"TALVEX_SMOKE_EXIT", L"600");
    // Run returns only after the window closes, so both figures are printed after the whole first
    // phase.
    ui::Run(options);
    std::printf("BENCH start_to_first_paint_ms %.1f ms\n", firstPaint);
    std::printf("BENCH ui_stall_max_ms %.1f ms\n", stallMax);
  }

  // 3: a close that ends 20 helpers' trees.
  {
    // This executable's own path is read so it can be copied under the emulator image name.
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    engine::ProcessTable table;
    std::vector<HANDLE> helpers;
    for (int i = 0; i < kHelpers; ++i) {
      const std::filesystem::path dir = folder / ("emu" + std::to_string(i));
      std::filesystem::create_directories(dir);
      const std::filesystem::path image = dir / "MEmuHeadless.exe";
      // Each copy sits in its own folder as MEmuHeadless.exe, so the helpers carry that name. They
      // start with "--helper", so they only sleep.
      std::filesystem::copy_file(self, image, std::filesystem::copy_options::overwrite_existing);
      std::wstring commandLine = L"\"" + image.wstring() + L"\" --helper";
      STARTUPINFOW startup{};
      startup.cb = sizeof startup;
      PROCESS_INFORMATION info{};
      if (!CreateProcessW(image.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &info)) {
        // A helper that fails to launch is skipped, so the table and the handle list can hold
        // fewer than kHelpers entries.
        continue;
      }
      // The thread handle is not needed. The process handle is kept so the helper can be waited on
      // and terminated after the close.
      CloseHandle(info.hThread);
      helpers.push_back(info.hProcess);
      core::ProcessSnapshot process;
      process.ProcessID = static_cast<std::int32_t>(info.dwProcessId);
      // The real PID and creation time go into the table, so its entries describe the running
      // helpers.
      process.CreationTimeUtcTicks = creationTicks(info.hProcess);
      process.ProcessName = "MEmuHeadless.exe";
      table.emplace(process.ProcessID, process);
    }
    const std::string statePath = (folder / "exit.json").string();
    // The store is seeded with one node per helper, 20 in all.
    seed(statePath, nodes(kHelpers));
    ui::ShellOptions options = optionsFor(statePath, table);
    Clock::time_point closing{};
    int assigned = 0;
    options.entering = [&](ui::Shell& shell) {
      // After 500 ms the assigned count is read and the close is stamped and posted. The exit
      // figure runs from that stamp until Run returns.
      shell.mw->queue().after(500ms, [&] {
        assigned = static_cast<int>(shell.state->AssignedProcesses().size());
        closing = Clock::now();
        PostMessageW(shell.mw->handle(), WM_CLOSE, 0, 0);
      });
    };
    SetEnvironmentVariableW(L"TALVEX_SMOKE_EXIT", L"600");
    ui::Run(options);
    const double exitMs = ms(Clock::now() - closing);
    int ended = 0;
    for (HANDLE helper : helpers) {
      // Each helper gets up to 2 s to end before it counts. It is then terminated regardless, so
      // no helper outlives the bench.
      if (WaitForSingleObject(helper, 2000) == WAIT_OBJECT_0) ++ended;
      TerminateProcess(helper, 0);
      CloseHandle(helper);
    }
    std::printf("# %d helpers assigned, %d ended by the close\n", assigned, ended);
    std::printf("BENCH exit_ms %.1f ms\n", exitMs);
  }
  std::error_code ignored;
  // The error_code overload reports failures through ignored instead of throwing.
  std::filesystem::remove_all(folder, ignored);
  return 0;
}

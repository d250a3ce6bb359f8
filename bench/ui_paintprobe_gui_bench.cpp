// The paint trace's own cost per counted message, under wine64 + Xvfb: the window shell with its
// real pages runs the page-switch script with both traces on and the trace file open in a folder of
// the benchmark's. Each hooked window gets a timing procedure in front of the trace's and another
// behind it, so the time of the procedures behind the trace (the windows' own painting, and every
// message they send on) is taken out: what is left is the trace's counting and its unflushed line
// write. Printed as the p99 over every WM_SIZE, WM_PAINT, WM_ERASEBKGND and WM_SHOWWINDOW of the
// script. Wine's USER and file system, not Windows'.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "quiet_state.hpp"
#include "ui/shell/win/shell.hpp"
#include "ui/shell/win/traces.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace talvex;

// The script's last report comes 5.05 s after its start.
constexpr auto kScriptLength = 5400ms;

bool counted(UINT message) {
  return message == WM_SIZE || message == WM_PAINT || message == WM_ERASEBKGND || message == WM_SHOWWINDOW;
}

// Window thread only, like the procedures below.
struct Timing {
  std::unordered_map<HWND, WNDPROC> front;   // what each front procedure calls on (the trace's)
  std::unordered_map<HWND, WNDPROC> behind;  // what each back procedure calls on (the window's own)
  std::vector<Clock::duration> open;         // per counted message in the front: the time spent behind
  std::vector<double> samples;               // microseconds inside the trace, per counted message
};

Timing& timing() {
  static Timing state;
  return state;
}

LRESULT CALLBACK frontProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Timing& t = timing();
  const WNDPROC next = t.front[window];
  if (!counted(message)) return CallWindowProcW(next, window, message, wParam, lParam);
  t.open.push_back(Clock::duration::zero());
  const Clock::time_point start = Clock::now();
  const LRESULT result = CallWindowProcW(next, window, message, wParam, lParam);
  const Clock::duration total = Clock::now() - start;
  const Clock::duration behind = t.open.back();
  t.open.pop_back();
  t.samples.push_back(std::chrono::duration<double, std::micro>(total - behind).count());
  return result;
}

LRESULT CALLBACK behindProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Timing& t = timing();
  const WNDPROC next = t.behind[window];
  if (!counted(message) || t.open.empty()) return CallWindowProcW(next, window, message, wParam, lParam);
  const Clock::time_point start = Clock::now();
  const LRESULT result = CallWindowProcW(next, window, message, wParam, lParam);
  t.open.back() += Clock::now() - start;
  return result;
}

void wrapAll(HWND main, std::unordered_map<HWND, WNDPROC>& table, WNDPROC procedure) {
  std::vector<HWND> windows{main};
  EnumChildWindows(
      main,
      [](HWND child, LPARAM list) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  for (HWND window : windows) {
    table[window] = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure)));
  }
}

// The value below which `share` (0 to 1) of them lie; -1 for none.
double percentile(std::vector<double> values, double share) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(static_cast<double>(values.size()) * share);
  return values[std::min(values.size() - 1, at)];
}

}  // namespace

int main() {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("talvex-paintprobe-bench-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(folder / "ProgramData");
  SetEnvironmentVariableW(L"ProgramData", (folder / "ProgramData").wstring().c_str());
  SetEnvironmentVariableW(L"TALVEX_CRASH_LOG", (folder / "crash.log").wstring().c_str());
  SetEnvironmentVariableW(L"TMP", folder.wstring().c_str());
  SetEnvironmentVariableW(L"TEMP", folder.wstring().c_str());
  SetEnvironmentVariableW(L"TALVEX_UI_TRACE", nullptr);
  // Off while the shell starts: the benchmark attaches itself, behind its own timing procedures.
  SetEnvironmentVariableW(L"TALVEX_PAINT_TRACE", nullptr);
  SetEnvironmentVariableW(L"TALVEX_SWITCH_TRACE", nullptr);
  // Unasked: the benchmark has no one to confirm the close.
  SetEnvironmentVariableW(L"TALVEX_SMOKE_EXIT", L"600");

  ui::ShellOptions options;
  options.keepStateAfterRun = false;
  const std::string statePath = (folder / "state.json").string();
  options.stateOptions = [statePath] { return bench::QuietStateOptions(statePath); };
  bool opened = false;
  options.entering = [&](ui::Shell& shell) {
    HWND main = shell.mw->handle();
    wrapAll(main, timing().behind, behindProc);
    SetEnvironmentVariableW(L"TALVEX_PAINT_TRACE", L"1");
    SetEnvironmentVariableW(L"TALVEX_SWITCH_TRACE", L"1");
    ui::paintProbeAttach(*shell.mw, shell.pages);
    ui::startSwitchTrace(*shell.mw, shell);
    wrapAll(main, timing().front, frontProc);
    opened = std::filesystem::exists(folder / ui::kPaintTraceFileName);
    shell.mw->queue().after(kScriptLength, [main] { PostMessageW(main, WM_CLOSE, 0, 0); });
  };
  ui::Run(options);

  const std::vector<double>& samples = timing().samples;
  std::printf("# %zu counted messages, trace file %s; median %.1f us, p90 %.1f us, max %.1f us\n", samples.size(),
              opened ? "open" : "missing", percentile(samples, 0.5), percentile(samples, 0.9),
              percentile(samples, 1.0));
  std::printf("BENCH paint_probe_msg_us %.1f us\n", percentile(samples, 0.99));
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return opened ? 0 : 1;
}

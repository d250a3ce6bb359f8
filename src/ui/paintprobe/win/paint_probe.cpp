#include "ui/paintprobe/win/paint_probe.hpp"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "contracts/format.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/win/wide_text.hpp"
#include "ui/paintprobe/probe_lines.hpp"
#include "ui/paintprobe/switch_schedule.hpp"
#include "ui/paintprobe/win/trace_file.hpp"
#include "uikit/win/enumeration.hpp"
#include "uikit/win/trampoline.hpp"

namespace talvex::ui {

namespace {

// The file lock's state. Where both locks are held, this one is taken first.
struct ProbeFile {
  std::mutex mutex;
  std::optional<TraceFile> file;
  std::string path;
  std::int64_t line = 0;
  bool opened = false;  // once per process, whether or not the file could be used
};

// Made on first use, so the library has no static constructors.
ProbeFile& probeFile() {
  static ProbeFile state;
  return state;
}

ProbeTables& probeTables() {
  static ProbeTables tables;
  return tables;
}

std::uintptr_t handleNumber(HWND window) { return reinterpret_cast<std::uintptr_t>(window); }
HWND windowOf(std::uintptr_t number) { return reinterpret_cast<HWND>(number); }

std::string classNameOf(HWND window) {
  wchar_t name[64] = {};
  // GetClassNameW function (winuser.h): the length copied, 0 on failure.
  const int length = GetClassNameW(window, name, static_cast<int>(std::size(name)));
  if (length <= 0) return "?";
  return platform::win::utf8(name, static_cast<std::size_t>(length));
}

std::string temporaryFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  // GetTempPathW function (fileapi.h): TMP, TEMP, USERPROFILE or the Windows folder, with a
  // trailing separator; 0 on failure, more than the buffer when it does not fit.
  const DWORD length = GetTempPathW(static_cast<DWORD>(std::size(buffer)), buffer);
  if (length == 0 || length >= std::size(buffer)) return {};
  return platform::win::utf8(buffer, length);
}

std::int64_t unixTenthsMs() {
  using Tenths = std::chrono::duration<std::int64_t, std::ratio<1, 10'000>>;
  return std::chrono::duration_cast<Tenths>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::int64_t unixMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

uikit::WindowHandle pageHandle(const std::unique_ptr<Page>& page) {
  if (!page || page->window() == nullptr) return nullptr;
  return page->window()->handle();
}

std::optional<ProbeMessage> countedMessage(UINT message) {
  switch (message) {
    case WM_SIZE:
      return ProbeMessage::kSize;
    case WM_PAINT:
      return ProbeMessage::kPaint;
    case WM_ERASEBKGND:
      return ProbeMessage::kErase;
    case WM_SHOWWINDOW:
      return ProbeMessage::kShow;
    default:
      return std::nullopt;
  }
}

// Writes `text` when the file is open; flushes after it when asked.
void writeProbe(std::string_view text, bool flush) {
  ProbeFile& state = probeFile();
  const std::lock_guard lock(state.mutex);
  if (!state.file) return;
  state.file->write(text);
  if (flush) state.file->flush();
}

bool probeFileOpen() {
  ProbeFile& state = probeFile();
  const std::lock_guard lock(state.mutex);
  return state.file.has_value();
}

void openProbeLog() {
  ProbeFile& state = probeFile();
  const std::lock_guard lock(state.mutex);
  if (state.opened) return;
  state.opened = true;
  const std::string folder = temporaryFolder();
  if (folder.empty()) return;
  state.path = platform::JoinPath(folder, kPaintTraceFileName);
  state.file = TraceFile::open(state.path);
  if (!state.file) return;
  SYSTEMTIME now{};
  // GetLocalTime function (sysinfoapi.h)
  GetLocalTime(&now);
  state.file->write(probeSessionText({now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond},
                                     static_cast<std::int64_t>(GetCurrentProcessId())));
}

void probeLine(HWND window, ProbeMessage message) {
  ProbeFile& state = probeFile();
  const std::lock_guard lock(state.mutex);
  if (!state.file) return;
  ++state.line;
  const std::string name = probeTables().displayName(handleNumber(window), [window] { return classNameOf(window); });
  state.file->append(probeLineText(state.line, unixTenthsMs(), handleNumber(window), name, message));
}

// The stored procedure, read without throwing: the message must reach it whatever happens here.
WNDPROC storedProcedure(HWND window) noexcept {
  try {
    return reinterpret_cast<WNDPROC>(probeTables().procedure(handleNumber(window)));
  } catch (...) {
    return nullptr;
  }
}

LRESULT CALLBACK probeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (const std::optional<ProbeMessage> counted = countedMessage(message)) {
    uikit::Trampoline([&] {
      probeTables().count(handleNumber(window), *counted);
      probeLine(window, *counted);
    });
  }
  WNDPROC previous = storedProcedure(window);
  // CallWindowProcW function (winuser.h): the procedure GetWindowLongPtrW gave, whatever its kind.
  const LRESULT result = previous != nullptr ? CallWindowProcW(previous, window, message, wParam, lParam) : 0;
  // The handle may name another window later, which must find no entry of this one.
  if (message == WM_NCDESTROY) {
    uikit::Trampoline([&] { probeTables().forget(handleNumber(window)); });
  }
  return result;
}

void probeAttachOne(HWND window) {
  // GetWindowLongPtrW function (winuser.h): GWLP_WNDPROC, 0 when it cannot be read.
  const LONG_PTR current = GetWindowLongPtrW(window, GWLP_WNDPROC);
  if (current == 0) return;
  // Hooked already. Checked on the window rather than the table: a window that was unhooked on its
  // way out (the common controls' subclassing puts its original procedure back) may have left an
  // entry behind under a handle that now names another window.
  if (current == reinterpret_cast<LONG_PTR>(&probeProc)) return;
  probeTables().store(handleNumber(window), static_cast<std::uintptr_t>(current),
                      [window] { return classNameOf(window); });
  // SetWindowLongPtrW function (winuser.h): GWLP_WNDPROC, the trace procedure in front of the stored one.
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&probeProc));
}

uikit::Rect windowRect(HWND window) {
  RECT rect{};
  // GetWindowRect function (winuser.h): screen coordinates; a failure reads as empty.
  if (!GetWindowRect(window, &rect)) rect = {};
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

std::vector<std::uintptr_t> childWindows(HWND parent) {
  std::vector<std::uintptr_t> children;
  // GetWindow function (winuser.h): GW_CHILD, then GW_HWNDNEXT, walks the direct children only.
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    children.push_back(handleNumber(child));
  }
  return children;
}

std::vector<std::uintptr_t> pageHandles(const std::vector<std::unique_ptr<Page>>& pages) {
  std::vector<std::uintptr_t> handles;
  for (const auto& page : pages) handles.push_back(handleNumber(pageHandle(page)));
  return handles;
}

void runSwitchTimer(uikit::Window& mw, const SwitchHost& host, const SwitchTimer& timer) {
  const std::vector<std::unique_ptr<Page>>& pages = *host.pages;
  const std::string label = switchBlockLabel(timer.kind, timer.step->label);
  if (timer.kind == SwitchTimer::Kind::kEnd) {
    probeMinSizes(mw, pages, label);
    probeSummary(label);
    return;
  }
  const std::vector<std::uintptr_t> handles = pageHandles(pages);
  probeMark(switchBeginText(timer.step->label, handles, host.active()));
  probeMinSizes(mw, pages, label);
  probeTables().reset();
  host.show(timer.step->target);
  probeMark(switchReturnText(timer.step->label));
}

}  // namespace

TraceEnvironment systemTraceEnvironment() {
  return {[](std::string_view name) { return platform::EnvironmentVariable(name); }, temporaryFolder};
}

bool paintProbeEnabled() { return paintProbeEnabled(systemTraceEnvironment()); }

bool switchTraceEnabled() { return switchTraceEnabled(systemTraceEnvironment()); }

void paintProbeAttach(uikit::Window& mw, const std::vector<std::unique_ptr<Page>>& pages) {
  if (!paintProbeEnabled()) return;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (HWND page = pageHandle(pages[i])) probeTables().setName(handleNumber(page), contracts::Format("PAGE%d", i));
  }
  openProbeLog();
  probeMark(probeAttachText(handleNumber(mw.handle()), static_cast<int>(pages.size())));
  if (mw.handle() == nullptr) return;
  probeAttachOne(mw.handle());
  uikit::ForEachChildWindow(mw, [](uikit::WindowHandle child) {
    probeAttachOne(child);
    return true;
  });
  probeDumpTree(mw, pages);
  probeMinSizes(mw, pages, "ATTACH");
}

void startSwitchTrace(uikit::Window& mw, SwitchHost host) {
  if (!switchTraceEnabled() || host.pages == nullptr) return;
  const auto shared = std::make_shared<const SwitchHost>(std::move(host));
  uikit::Window* window = &mw;
  for (const SwitchTimer& timer : switchTimers()) {
    // The queue closes with the window, so no timer outlives `mw`.
    (void)mw.queue().after(timer.at, [window, shared, timer] { runSwitchTimer(*window, *shared, timer); });
  }
}

void probeMark(std::string_view text) { writeProbe(probeMarkText(text, unixMs()), true); }

void probeMinSizes(uikit::Window& mw, const std::vector<std::unique_ptr<Page>>& pages, std::string_view label) {
  if (!probeFileOpen()) return;
  HWND main = mw.handle();
  RECT client{};
  // GetClientRect function (winuser.h): a failure reads as empty.
  if (main == nullptr || !GetClientRect(main, &client)) client = {};
  std::vector<ProbePageSizes> sizes;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    HWND page = pageHandle(pages[i]);
    if (page == nullptr) continue;
    uikit::Composite& composite = *pages[i]->window();
    ProbePageSizes entry;
    entry.position = static_cast<int>(i);
    entry.bounds = composite.bounds();
    if (composite.layout() != nullptr) {
      const uikit::LayoutItem item = composite.layoutItem(mw.dpi());
      entry.minimum = item.minimum;
      entry.ideal = item.ideal;
    }
    // IsWindowVisible function (winuser.h): the window and all its parents are visible.
    entry.visible = IsWindowVisible(page) != FALSE;
    sizes.push_back(entry);
  }
  writeProbe(probeSizesText(label, main != nullptr ? windowRect(main) : uikit::Rect{},
                            {client.right - client.left, client.bottom - client.top}, sizes),
             true);
}

void probeDumpTree(uikit::Window& /*mw*/, const std::vector<std::unique_ptr<Page>>& pages) {
  if (!probeFileOpen()) return;
  const ProbeTreeSource source{
      [](std::uintptr_t window) { return childWindows(windowOf(window)); },
      [](std::uintptr_t window) {
        return probeTables().displayName(window, [window] { return classNameOf(windowOf(window)); });
      },
      [](std::uintptr_t window) { return windowRect(windowOf(window)); },
  };
  writeProbe(probeTreeText(pageHandles(pages), source), true);
}

void probeSummary(std::string_view label) {
  const std::string text =
      takeProbeSummary(probeTables(), label, [](std::uintptr_t window) { return classNameOf(windowOf(window)); });
  writeProbe(text, true);
}

ProbeStat probeCounters(uikit::WindowHandle window) { return probeTables().stat(handleNumber(window)); }

void resetPaintProbe() {
  {
    ProbeFile& state = probeFile();
    const std::lock_guard lock(state.mutex);
    state.file.reset();
    state.path.clear();
    state.line = 0;
    state.opened = false;
  }
  probeTables().clear();
}

}  // namespace talvex::ui

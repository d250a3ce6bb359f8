/*
 * Starts, frames and shuts down the window program around one Shell value that every click, timer
 * and handler captures by reference. Run builds its parts in a fixed order: the lock, the state,
 * the window and its placement, the sidebar and page host, the pages, the nav, the ticker, then
 * the runtime. The Shell is a local of Run declared before the window, so it outlives the window
 * and its queue. Scope-exit guards release the lock and stop the runtime on every return,
 * including the early ones that return 1.
 */
#include "ui/shell/win/shell.hpp"

#include <windows.h>

#include <string>
#include <utility>

#include "applog/applog.hpp"
#include "appversion/version.hpp"
#include "contracts/error.hpp"
#include "contracts/format.hpp"
#include "crash/crash.hpp"
#include "ui/about/win/about_page.hpp"
#include "ui/dialogs/win/confirm_box.hpp"
#include "ui/frame/win/frame_guard.hpp"
#include "ui/nodes/win/nodes_page.hpp"
#include "ui/placement/placement.hpp"
#include "ui/placement/win/monitors.hpp"
#include "ui/settings/win/settings_page.hpp"
#include "ui/shell/shell_texts.hpp"
#include "ui/shell/win/traces.hpp"
#include "ui/state/production_options.hpp"
#include "ui/status/win/status_page.hpp"
#include "ui/theme/colours.hpp"
#include "ui/theme/win/nav_item.hpp"
#include "ui/theme/win/paint_widget.hpp"
#include "ui/ui/exit_plan.hpp"
#include "ui/ui/open_external.hpp"
#include "ui/ui/smoke_hooks.hpp"
#include "ui/ui/ui_trace.hpp"
#include "ui/ui/win/trace_size.hpp"
#include "uikit/box_layout.hpp"
#include "uikit/dpi.hpp"
#include "uikit/spacer.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/label.hpp"
#include "uikit/win/message_box.hpp"
#include "updater/update_check.hpp"
#include "winapi/errors.hpp"
#include "winapi/process.hpp"
#include "winapi/single_instance.hpp"
#include "winapi/window.hpp"

namespace talvex::ui {

namespace {

using namespace std::chrono_literals;
using uikit::BoxLayout;
using uikit::HorizontalAlignment;
using uikit::Orientation;
using uikit::VerticalAlignment;

// Age past which both PruneStale calls at start remove old files: 72 hours.
constexpr auto kStaleAge = 72h;
// Period of the shell's ticker chain started by startTicker.
constexpr auto kTickPeriod = 1000ms;
// Short delay after the frame guard reports the end of a drag-resize.
constexpr auto kResizeEndRepaint = 50ms;
// Longer delay for size changes, so a stream of WM_SIZE during a drag gives one repaint at the
// end.
constexpr auto kSizeChangeRepaint = 200ms;
// Both delays are armed at once by scheduleRepaint, giving two repaints, not a chain.
constexpr std::chrono::milliseconds kStartRepaints[] = {80ms, 300ms};
// Delay before the node-dialog smoke hook opens the nodes page's editor.
constexpr auto kNodeDialogDelay = 1200ms;
constexpr uikit::Alignment kLeftTop{HorizontalAlignment::Left, VerticalAlignment::Top};

// Runs its call on every way out of the scope it is declared in.
class ShellScopeExit {
 public:
  // An empty std::function is accepted; the destructor then runs nothing.
  explicit ShellScopeExit(std::function<void()> call) : call_(std::move(call)) {}
  ~ShellScopeExit() {
    if (call_) call_();
  }
  // Copying is deleted so one call cannot run once per copy.
  ShellScopeExit(const ShellScopeExit&) = delete;
  ShellScopeExit& operator=(const ShellScopeExit&) = delete;

 private:
  std::function<void()> call_;
};

// The owner is null for failures before the main window exists. The box is titled with the app
// name and shows the prefix followed by the error text.
void showStartFailure(const uikit::Widget* owner, std::string_view prefix, std::string_view error) {
  uikit::MessageBox::Show(owner, kAppName, std::string(prefix) + std::string(error), uikit::MessageBoxButtons::Ok,
                          uikit::MessageBoxIcon::Error);
}

// Renders a size as "{1226 691}" for the paint probe's marks only.
std::string sizeText(uikit::Size size) { return contracts::Format("{%d %d}", size.width, size.height); }

// Does nothing while the window or its native handle is missing, so an early timer cannot redraw a
// window that is not there.
void redrawMain(const Shell& shell) {
  if (shell.mw != nullptr && shell.mw->handle() != nullptr) winapi::RedrawWindowTree(shell.mw->handle());
}

// Loads the "APP" icon twice, at the system's large and small icon sizes. A size that fails to
// load is simply not set, leaving the window's default for it.
void setProgramIcon(uikit::Window& mw) {
  // LoadImageW function (winuser.h): the icon resource "APP" at the sizes the system asks for.
  HINSTANCE self = GetModuleHandleW(nullptr);
  auto* big = static_cast<HICON>(LoadImageW(self, L"APP", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                            GetSystemMetrics(SM_CYICON), 0));
  auto* small = static_cast<HICON>(LoadImageW(self, L"APP", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                              GetSystemMetrics(SM_CYSMICON), 0));
  if (big != nullptr) SendMessageW(mw.handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  if (small != nullptr) SendMessageW(mw.handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

// Adds the name block at the top of the sidebar: its own box in the sidebar colour, with the app
// name in white, bold, size 15.
void brand(uikit::Composite& sidebar) {
  auto& box = sidebar.add<uikit::Composite>();
  box.setBackground(colorSidebar);
  box.setLayout(BoxLayout(Orientation::Vertical).setMargins({9, 6, 9, 10}).setSpacing(2).setAlignment(kLeftTop));
  auto& name = box.add<uikit::Label>(kAppName);
  name.setTextColour(kWhite);
  name.setFont({"Microsoft YaHei", 15, true});
}

// nav is sized to kPageCount before any item is made, so nav[i] always lines up with page i. Each
// click lambda copies its own i.
void navButtons(Shell& shell, uikit::Composite& sidebar) {
  sidebar.addSpacer(uikit::Spacer::Fixed(Orientation::Vertical, 8));
  shell.nav.assign(kPageCount, nullptr);
  for (int i = 0; i < kPageCount; ++i) {
    auto item = newNavItem(sidebar, kNavTexts[i], kNavWidth, kNavHeight);
    // A failed item leaves nav[i] null. highlight skips null entries, and that page is then
    // reachable only through show.
    if (!item) continue;
    (*item)->Clicked().attach([&shell, i] { shell.show(i); });
    shell.nav[static_cast<std::size_t>(i)] = *item;
  }
}

// The site and shop links open their addresses outside the program. A link that cannot be made is
// left out without an error.
void bottomLinks(Shell& shell, uikit::Composite& sidebar) {
  if (auto site = newNavItem(sidebar, kSiteLinkText, kNavWidth, kLinkHeight)) {
    (*site)->Clicked().attach([] { openExternal(siteAddress()); });
  }
  if (auto shop = newNavItem(sidebar, kShopLinkText, kNavWidth, kLinkHeight)) {
    (*shop)->Clicked().attach([] { openExternal(shopAddress()); });
  }
  if (auto leave = newNavItem(sidebar, kExitLinkText, kNavWidth, kLinkHeight)) {
    // Posted: the close destroys this item, which must first return from its click.
    (*leave)->Clicked().attach([&shell] { PostMessageW(shell.mw->handle(), WM_CLOSE, 0, 0); });
  }
}

// shell.tick always holds the latest timer of the chain. The lambda captures the shell by
// reference, which relies on the shell outliving the window's queue.
void startTicker(Shell& shell) {
  // Each tick starts the next first, so the period does not stretch by the refreshes' time.
  shell.tick = shell.mw->queue().after(kTickPeriod, [&shell] {
    startTicker(shell);
    shell.ticker.tickerProc();
  });
}

// Installs the closing handler. Returning false keeps the window open. autoClose skips the
// question for the timed smoke exit. The mutable closing flag lives in the lambda across calls.
void installExitGuard(Shell& shell, bool autoClose) {
  shell.mw->setClosingHandler([&shell, autoClose, closing = false]() mutable {
    // Once a close has been accepted, later closing requests pass straight through without asking
    // again or ending processes twice.
    if (closing) return true;
    uiTrace("exit: closing fired");
    const std::vector<contracts::ProcessIdentity> asked = shell.state->AssignedProcesses();
    // The count only words the question: zero gives the plain text, any positive count gives the
    // text with the number.
    const int count = static_cast<int>(asked.size());
    uiTrace(contracts::Format("exit: closing requested pids=%d auto=%v", count, autoClose));
    if (!autoClose) {
      if (!confirmBox(shell.mw, kAppName, exitConfirmText(count))) {
        uiTrace("exit: confirm canceled");
        return false;
      }
      uiTrace("exit: confirm accepted");
    }
    closing = true;
    // Taken again: the tick ran inside the box, and an ID taken before it may name another
    // process by now. Each tree ends only when its root is still the process that was assigned.
    const std::vector<contracts::ProcessIdentity> plan =
        exitPlan(shell.state->AssignedProcesses(), static_cast<std::int32_t>(GetCurrentProcessId()));
    // Returns how many trees were ended, for the trace only. KillTreeIfCreated is the action
    // applied to each entry of the plan.
    const int ended = endProcessTrees(plan, winapi::KillTreeIfCreated);
    uiTrace(contracts::Format("exit: ended %d proxied processes", ended));
    // The runtime stops after the processes end and before the placement is captured, while the
    // window handle is still valid.
    shell.state->StopRuntime();
    const contracts::Status saved = shell.state->SaveWindowPlacement(capturePlacement(shell.mw->handle()));
    // A failed save is only traced; the close still goes ahead.
    if (!saved) uiTrace("save window placement failed: " + saved.error().message());
    return true;
  });
}

}  // namespace

// The base class handles the message first, so by the time the handler runs on WM_SIZE, clientSize
// already reads the new size. The base result is returned unchanged.
std::optional<std::intptr_t> MainWindow::handleMessage(const uikit::Message& message) {
  const std::optional<std::intptr_t> result = uikit::Window::handleMessage(message);
  if (message.id == WM_SIZE && sizeChanged_) sizeChanged_();
  return result;
}

// Example: with page 0 shown, show(2) hides page 0, shows page 2, sets active to 2 and moves the
// nav highlight. The first call hides nothing, because before it no page is the shown one.
void Shell::show(int index) {
  if (index < 0 || index >= static_cast<int>(pages.size())) return;
  // Calling again for the visible page is a no-op, which skips both the highlight and the repaint.
  if (shown && index == active) return;
  const int old = active;
  active = index;
  if (shown && old != index) pages[static_cast<std::size_t>(old)]->window()->setVisible(false);
  uikit::Composite* page = pages[static_cast<std::size_t>(index)]->window();
  page->setVisible(true);
  shown = true;
  highlight();
  // The page's whole child tree is invalidated and erased, so controls hidden while it was
  // invisible are repainted.
  if (page->handle() != nullptr) {
    RedrawWindow(page->handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }
}

// Only nav[active] is marked active. The invalidate passes FALSE, so the item repaints without
// first erasing its background.
void Shell::highlight() {
  for (std::size_t i = 0; i < nav.size(); ++i) {
    if (nav[i] == nullptr) continue;
    nav[i]->SetActive(static_cast<int>(i) == active);
    if (nav[i]->handle() != nullptr) InvalidateRect(nav[i]->handle(), nullptr, FALSE);
  }
}

// Builds the real pages. The argument order differs per builder: the nodes and status pages take
// the window before the state, and settings takes the state first. The about page ignores the
// state and gets a checker that calls updater::Check each time it is used.
PageBuilders defaultPageBuilders() {
  PageBuilders builders;
  builders.nodes = [](uikit::Composite& host, AppState& state, uikit::Window& mw) { return newNodesPage(host, mw, state); };
  builders.status = [](uikit::Composite& host, AppState& state, uikit::Window& mw) {
    return newStatusPage(host, mw, state);
  };
  builders.settings = [](uikit::Composite& host, AppState& state, uikit::Window& mw) {
    return newSettingsPage(host, state, mw);
  };
  builders.about = [](uikit::Composite& host, AppState&, uikit::Window& mw) {
    return newAboutPage(host, mw, [] { return updater::Check(); });
  };
  return builders;
}

// The timers are not stored, so they cannot be cancelled. Each lambda copies its delay for the
// probe's mark.
void scheduleRepaint(Shell& shell) {
  uiTrace("repaint scheduled");
  for (const std::chrono::milliseconds delay : kStartRepaints) {
    shell.mw->queue().after(delay, [&shell, delay] {
      uiTrace("repaint fired");
      if (paintProbeEnabled()) probeMark(contracts::Format("RedrawWindowTree fired delay=%v", delay));
      redrawMain(shell);
    });
  }
}

// Cancelling before re-arming means a burst gives one repaint. Example: calls at 0, 100 and 150 ms
// with 200 ms give a single redraw at 350 ms.
void scheduleRepaintDebounced(Shell& shell, std::chrono::milliseconds delay) {
  shell.debounce.cancel();
  shell.debounce = shell.mw->queue().after(delay, [&shell] {
    uiTrace("repaint fired (debounced)");
    if (paintProbeEnabled()) probeMark("RedrawWindowTree fired (debounced)");
    redrawMain(shell);
  });
}

// The program's entry: production state options, with every other field left at ShellOptions'
// defaults (the real pages, and the state kept after Run).
int Run() {
  ShellOptions options;
  options.stateOptions = ProductionAppStateOptions;
  return Run(options);
}

// Builds everything before the window becomes visible, then blocks in the message loop. Guards
// declared later run earlier on the way out.
int Run(const ShellOptions& options) {
  // The application is created before logging starts and before anything else is built.
  uikit::Application application({std::string(kAppName), std::string(kAppName)}, {paintWidgetStartup()});
  applog::Startup(appversion::DisplayVersion());
  applog::PruneStale(kStaleAge);
  crash::PruneStale(kStaleAge);

  winapi::SingleInstance lock;
  // A failure other than another instance running falls through, and the program runs on with the
  // default-constructed lock.
  if (auto acquired = winapi::AcquireSingleInstance(kAppName)) {
    lock = std::move(acquired).value();
  } else if (acquired.error().code() == winapi::kAnotherInstanceCode) {
    // Only the program's own main window: a folder window titled "TALVEX" is not ours.
    winapi::ActivateWindowByClassAndTitle(kMainWindowClass, kAppName);
    return 0;
  }
  // Declared right after the lock is settled, so every return below, including the early ones
  // returning 1, releases it.
  const ShellScopeExit releaseLock([&lock] { lock.Release(); });

  // Without stateOptions, the state opens with default AppStateOptions.
  auto made = AppState::New(options.stateOptions ? options.stateOptions() : AppStateOptions{});
  if (!made) {
    showStartFailure(nullptr, kStateFailedPrefix, made.error().message());
    return 1;
  }
  std::unique_ptr<AppState> state = std::move(made).value();
  // Declared after the state, so it runs before the state would be destroyed.
  const ShellScopeExit keepState([&state, &options] {
    // Releasing the pointer means AppState's destructor, which stops the runtime and joins its
    // tasks, never runs, so exit does not wait on them.
    if (options.keepStateAfterRun) (void)state.release();
  });

  // Declared before the window, so it is destroyed after the window and its queue, whose timers
  // and handlers all hold &shell.
  Shell shell;
  shell.state = state.get();
  // This settings copy is read only for the saved placement below.
  const contracts::ProfileSettings settings = state->Settings();
  const std::vector<MonitorArea> monitors = enumerateMonitors();

  std::unique_ptr<MainWindow> window;
  try {
    // MainWindow's construction reports failure with contracts::Error, which becomes a message box
    // with no owner and exit code 1.
    window = std::make_unique<MainWindow>();
  } catch (const contracts::Error& error) {
    showStartFailure(nullptr, kWindowFailedPrefix, error.message());
    return 1;
  }
  MainWindow& mw = *window;
  shell.mw = &mw;
  // Destroying the main window ends application.run().
  mw.setQuitOnDestroy(true);
  uiTrace("mainwindow created");
  mw.setTitle(kAppName);
  setProgramIcon(mw);

  // From 120 DPI the design's minimum outgrows the default window and small screens: it is cut to
  // the work area, and the window then kept inside it.
  const ScreenRect workArea =
      placementWorkArea(settings.WindowPlacement, monitors, kDefaultWindowWidth, kDefaultWindowHeight);
  // The design minimum stays in 96-DPI units for setMinimumSize, and is scaled to the window's DPI
  // in pixels to bound the resolved placement.
  const uikit::Size minimumUnits =
      minimumWithinWorkArea({kMinimumWidthUnits, kMinimumHeightUnits}, mw.dpi(), workArea);
  // The saved placement is resolved against the monitors present now, falling back to the default
  // size. The result is then kept large enough for the minimum within the work area.
  const ScreenRect placed = keepMinimumInWorkArea(
      resolvePlacement(settings.WindowPlacement, monitors, kDefaultWindowWidth, kDefaultWindowHeight,
                       kSmallestFittedWidth, kSmallestFittedHeight),
      uikit::ScaleForDpi(minimumUnits, mw.dpi()), workArea);
  mw.setMinimumSize(minimumUnits);
  mw.setBounds({placed.left, placed.top, static_cast<int>(placed.width()), static_cast<int>(placed.height())});

  // The guard gets a pixel client minimum. When it cannot attach, no end-of-resize repaint is
  // hooked and only the size-change path remains.
  if (FrameGuard* guard = attachFrameGuard(mw.handle(), {kMinimumClientWidthPixels, kMinimumClientHeightPixels})) {
    guard->onResizeEnd = [&shell] { scheduleRepaintDebounced(shell, kResizeEndRepaint); };
  }

  // Layout stays suspended while the sidebar, host, pages and nav are added, and resumes at
  // resumeLayout below.
  mw.suspendLayout();
  mw.setFont({"Microsoft YaHei", 9, false});
  mw.setBackground(kWhite);
  try {
    mw.setLayout(BoxLayout(Orientation::Horizontal).setMargins({0, 0, 0, 0}).setSpacing(0).setAlignment(kLeftTop));
  } catch (const contracts::Error& error) {
    showStartFailure(&mw, kLayoutFailedPrefix, error.message());
    return 1;
  }

  uikit::Composite* sidebar = nullptr;
  // A failure here returns 1 without a message box, unlike the two steps above.
  try {
    sidebar = &mw.add<uikit::Composite>();
    sidebar->setFixedSize({kSidebarWidth, 0});
    sidebar->setBackground(colorSidebar);
    sidebar->setLayout(BoxLayout(Orientation::Vertical).setMargins({9, 18, 9, 14}).setSpacing(4));
    shell.host = &mw.add<uikit::Composite>();
    shell.host->setBackground(kWhite);
    shell.host->setLayout(BoxLayout(Orientation::Horizontal).setMargins({0, 0, 0, 0}).setSpacing(0));
    // A large stretch beside the fixed-width sidebar gives the host the window's spare width.
    shell.host->setStretch(10000);
  } catch (const contracts::Error&) {
    return 1;
  }
  uiTrace(contracts::Format("sidebar hwnd=%d host hwnd=%d", reinterpret_cast<std::intptr_t>(sidebar->handle()),
                            reinterpret_cast<std::intptr_t>(shell.host->handle())));

  brand(*sidebar);

  // Built in the order nodes, status, settings, about, then stored so that index 0 is status, 1
  // nodes, 2 settings, 3 about, matching kNavTexts. The hooks below rely on index 1 and index 2.
  std::unique_ptr<Page> nodes = options.pages.nodes(*shell.host, *state, mw);
  std::unique_ptr<Page> status = options.pages.status(*shell.host, *state, mw);
  std::unique_ptr<Page> setup = options.pages.settings(*shell.host, *state, mw);
  std::unique_ptr<Page> about = options.pages.about(*shell.host, *state, mw);
  shell.pages.push_back(std::move(status));
  shell.pages.push_back(std::move(nodes));
  shell.pages.push_back(std::move(setup));
  shell.pages.push_back(std::move(about));
  for (std::size_t i = 0; i < shell.pages.size(); ++i) {
    const uikit::Size least = shell.pages[i]->minimumSize();
    uiTrace(contracts::Format("page %d min=%dx%d", static_cast<int>(i), least.width, least.height));
  }
  // All pages start hidden, so show(0) sees no visible page to hide.
  for (const auto& page : shell.pages) page->window()->setVisible(false);

  navButtons(shell, *sidebar);
  // The greedy spacer pushes the three bottom links to the foot of the sidebar.
  sidebar->addSpacer(uikit::Spacer::Greedy(Orientation::Vertical));
  bottomLinks(shell, *sidebar);

  const SmokeHooks hooks = readSmokeHooks(kPageCount);
  shell.show(0);
  // The hook's page is shown after page 0; an index outside the pages is ignored by show.
  if (hooks.page) shell.show(*hooks.page);

  // WM_SIZE that leaves the client size unchanged is ignored. lastClientSize starts
  // default-constructed, so the first real size always counts as a change.
  mw.setSizeChangedHandler([&shell] {
    traceSize("size-changed", shell.mw->handle());
    const uikit::Size client = shell.mw->clientSize();
    if (client == shell.lastClientSize) return;
    if (paintProbeEnabled()) {
      probeMark("client-size changed " + sizeText(shell.lastClientSize) + " -> " + sizeText(client));
    }
    shell.lastClientSize = client;
    scheduleRepaintDebounced(shell, kSizeChangeRepaint);
  });

  mw.resumeLayout();
  // Re-applies the unchanged bounds after resuming, so the window's size handling runs again with
  // all children in place.
  mw.setBounds(mw.bounds());
  traceSize("after-unsuspend", mw.handle());
  uiTrace("pages built and filled");

  // Refreshes are registered in the order nodes, status, settings, about, independent of the page
  // indexes.
  for (const std::size_t i : {std::size_t{1}, std::size_t{0}, std::size_t{2}, std::size_t{3}}) {
    Page* page = shell.pages[i].get();
    // Raw page pointers are safe to hold because shell.pages owns the pages for as long as the
    // ticker exists.
    shell.ticker.registerTick([page] { page->refresh(); });
  }
  startTicker(shell);
  uiTrace("ticker started");

  // The runtime starts only after the whole window is built, so its first scan can already be
  // shown.
  state->StartRuntime();
  uiTrace("runtime started");
  // Declared after the window, so it runs before the window is destroyed, on every way out of Run
  // from here on.
  const ShellScopeExit stopRuntime([&state] { state->StopRuntime(); });

  // Starts at most one automatic test per state; AutoTestOnce returns at once if it has already
  // run.
  state->AutoTestOnce();

  if (hooks.vmConfigSeconds > 0) {
    mw.queue().after(std::chrono::seconds(hooks.vmConfigSeconds), [&shell] { shell.pages[2]->configureVMs(); });
  }
  // The question is skipped only when the timed exit hook is set.
  installExitGuard(shell, hooks.exitSeconds > 0);
  if (hooks.exitSeconds > 0) {
    mw.queue().after(std::chrono::seconds(hooks.exitSeconds), [&shell] { shell.mw->close(); });
  }

  uiTrace("entering message loop");
  if (hooks.nodeDialog) {
    mw.queue().after(kNodeDialogDelay, [&shell] { shell.pages[1]->editNode(nullptr); });
  }

  // The window is shown only after layout, the ticker and the runtime are in place.
  mw.setVisible(true);
  traceSize("after-visible", mw.handle());

  paintProbeAttach(mw, shell.pages);
  startSwitchTrace(mw, shell);
  scheduleRepaint(shell);

  // Test code gets the fully built shell just before the loop starts.
  if (options.entering) options.entering(shell);
  return application.run();
}

}  // namespace talvex::ui

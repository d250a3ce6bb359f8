// The window shell: the start-up, the frame and the shut-down of the window program. Run takes the
// single-instance lock, opens the application state, builds the main window (the dark sidebar and
// the page host with its four pages), starts the one-second tick and the runtime, shows the window
// and runs the message loop; closing asks, ends the proxied processes, stops the runtime and saves
// the placement. Windows builds only; window thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "ui/state/app_state.hpp"
#include "ui/ticker/ticker.hpp"
#include "ui/ui/page.hpp"
#include "uikit/geometry.hpp"
#include "uikit/win/composite.hpp"
#include "uikit/win/ui_queue.hpp"
#include "uikit/win/window.hpp"

namespace talvex::ui {

class NavItem;

// The main window: the toolkit's window with a handler of every size change.
class MainWindow : public uikit::Window {
 public:
  MainWindow() = default;
  void setSizeChangedHandler(std::function<void()> handler) { sizeChanged_ = std::move(handler); }

 protected:
  std::optional<std::intptr_t> handleMessage(const uikit::Message& message) override;

 private:
  std::function<void()> sizeChanged_;
};

struct Shell {
  MainWindow* mw = nullptr;
  uikit::Composite* host = nullptr;
  AppState* state = nullptr;
  std::vector<std::unique_ptr<Page>> pages;  // status, nodes, settings, about
  std::vector<NavItem*> nav;
  int active = 0;
  bool shown = false;
  uikit::Size lastClientSize;
  Ticker ticker;
  uikit::Timer debounce;  // scheduleRepaintDebounced's
  uikit::Timer tick;

  // Makes page `index` the visible one; nothing for an index outside the pages or the one shown.
  void show(int index);
  void highlight();
};

// The four pages' builders, in the order they are built: nodes, status, settings, about.
struct PageBuilders {
  std::function<std::unique_ptr<Page>(uikit::Composite& host, AppState& state, uikit::Window& mw)> nodes;
  std::function<std::unique_ptr<Page>(uikit::Composite& host, AppState& state, uikit::Window& mw)> status;
  std::function<std::unique_ptr<Page>(uikit::Composite& host, AppState& state, uikit::Window& mw)> settings;
  std::function<std::unique_ptr<Page>(uikit::Composite& host, AppState& state, uikit::Window& mw)> about;
};

// Placeholders for the pages not built yet.
PageBuilders defaultPageBuilders();

struct ShellOptions {
  std::function<AppStateOptions()> stateOptions;  // ProductionAppStateOptions in the program
  PageBuilders pages = defaultPageBuilders();
  // Keeps the state alive after Run, as the program does (a hung scan would hold up the exit).
  bool keepStateAfterRun = true;
  // Called just before the message loop (tests drive the shell from here).
  std::function<void(Shell&)> entering;
};

// The window program: 0 after a normal close or when another instance runs, 1 when the state, the
// main window or its layout cannot be made. Any other failure unwinds out of it.
int Run();
int Run(const ShellOptions& options);

// Two full repaints, 80 ms and 300 ms from now.
void scheduleRepaint(Shell& shell);
// One full repaint `delay` from now, restarted by every call.
void scheduleRepaintDebounced(Shell& shell, std::chrono::milliseconds delay);

}  // namespace talvex::ui

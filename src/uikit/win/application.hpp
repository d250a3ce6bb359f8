// Application: the toolkit on one window thread. Made on that thread before its first widget and
// destroyed after its last; it initialises the common controls, registers the toolkit's window
// classes and then those of the start-up callbacks, and runs the message loop.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct HWND__;

namespace talvex::uikit {

struct ApplicationInfo {
  std::string organisation;
  std::string product;  // also the prefix of the toolkit's class names ("<product>_Window")
};

class Application;
// Runs once at start-up, after the toolkit's own classes: custom widgets register their classes here.
using StartupCallback = std::function<void(Application&)>;

class Application {
 public:
  // Throws contracts::Error when a class cannot be registered or another Application lives on this
  // thread.
  explicit Application(ApplicationInfo info, std::vector<StartupCallback> startup = {});
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  const ApplicationInfo& info() const { return info_; }

  // Registers `name` with the toolkit's shared window procedure: a window created with it for a
  // Widget (Widget::createWindow) sends its messages to that widget. Unregistered at destruction.
  void registerClass(std::string_view name, unsigned classStyle);
  // "<product>_<kind>": the toolkit's own classes ("Window", "Dialog", "Composite", "Queue").
  std::string className(std::string_view kind) const;

  // The message loop, until the quit message: returns its code. A failure kept by the trampoline
  // meanwhile is rethrown here instead, once; the thread may run a loop again afterwards.
  int run();
  // A nested loop (modal windows): runs until `finished` says so after a message, until a quit
  // message (posted again, so the outer loop ends as well) or until a failure is pending. With a
  // `keyWindow`, its keyboard navigation (Tab, Enter, Escape) goes through IsDialogMessage first.
  void runNested(const std::function<bool()>& finished, HWND__* keyWindow = nullptr);

  // The system's own modal loops (message boxes, menus, file dialogs) do not look at the toolkit's
  // failure: while one runs, it registers how to end it, and a kept failure ends every registered
  // loop at once. `end` must not throw. Returns the registration's token for removeModalEnd.
  int addModalEnd(std::function<void()> end);
  void removeModalEnd(int token);

  // True once a failure was kept on this thread, rethrown or not: queues run nothing more, as
  // whatever they would touch may be half-changed.
  bool failed() const { return failed_; }

  // The Application of the calling thread, or none.
  static Application* current() noexcept;

 private:
  friend void KeepFailure(std::exception_ptr failure) noexcept;
  friend bool FailurePending() noexcept;

  ApplicationInfo info_;
  std::vector<std::wstring> classes_;
  std::exception_ptr failure_;
  bool failed_ = false;
  std::vector<std::pair<int, std::function<void()>>> modalEnds_;
  int nextModalToken_ = 0;
};

}  // namespace talvex::uikit

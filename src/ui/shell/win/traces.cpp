#include "ui/shell/win/traces.hpp"

#include "ui/shell/win/shell.hpp"

namespace talvex::ui {

void startSwitchTrace(uikit::Window& mw, Shell& shell) {
  // The shell outlives its main window's queue, and so every switch timer.
  startSwitchTrace(mw, SwitchHost{&shell.pages, [&shell] { return shell.active; }, [&shell](int index) {
                                    shell.show(index);
                                  }});
}

}  // namespace talvex::ui

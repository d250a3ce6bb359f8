// A failure inside one of the system's modal loops (a message box, a popup menu), inside a nested
// Dialog or in a child window walk ends those loops and is rethrown by the outer Application::run
// exactly once; nothing posted afterwards runs.
#include <windows.h>

#include "uikit/win/message_box.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "support/win/gui.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/dialog.hpp"
#include "uikit/win/enumeration.hpp"
#include "uikit/win/label.hpp"
#include "uikit/win/popup_menu.hpp"
#include "uikit/win/trampoline.hpp"
#include "uikit/win/window.hpp"

namespace talvex::uikit {
namespace {

using namespace std::chrono_literals;

// One place a failure can start; where is both the what() text of the thrown runtime_error and,
// with spaces made underscores, the case name.
struct ModalFailureCase {
  const char* where;
  // Starts the modal loop (or the walk) whose callback throws `where`; sets `returned` once the
  // modal call has come back.
  std::function<void(Window&, const UiQueue&, bool& returned)> start;
};

class ModalFailureTest : public ::testing::TestWithParam<ModalFailureCase> {};

// Each case arranges, before the outer loop starts, a modal call whose callback throws; run() must
// end by rethrowing that failure, the modal call must have returned on the way out, nothing may
// stay pending, and work posted afterwards must not run.
TEST_P(ModalFailureTest, EndsTheLoopsAndRethrowsOnce) {
  Application application({"TALVEX Tests", "UikitModalFailure"});
  Window window;
  window.setLayout(BoxLayout(Orientation::Vertical));
  window.add<Label>("节点");
  window.setBounds({40, 40, 300, 200});
  window.setVisible(true);
  // Copied out of the window so the cases' lambdas can capture it by value and post or schedule
  // work on the window thread.
  const UiQueue queue = window.queue();
  bool returned = false;
  int later = 0;
  // start returns normally even when its callback has already thrown, as in the enumeration case,
  // so the failure has to be held and rethrown by run().
  GetParam().start(window, queue, returned);
  try {
    application.run();
    ADD_FAILURE() << "the loop ended without the failure";
  } catch (const std::runtime_error& failure) {
    EXPECT_EQ(std::string(failure.what()), GetParam().where);
  }
  EXPECT_TRUE(returned) << "the modal call never came back";
  // Nothing is left pending after the single rethrow, so the second run() below must end on the
  // quit code instead of throwing the same failure again.
  EXPECT_FALSE(FailurePending());
  queue.post([&] { ++later; });
  test::gui::PumpFor(100ms);
  // Work posted after the failure has still not run after 100 ms of pumping.
  EXPECT_EQ(later, 0);
  PostQuitMessage(7);
  // The quit is queued on this thread before run() starts; getting 7 back shows the application
  // loop works again after a failure.
  EXPECT_EQ(application.run(), 7);
}

// A throw from a timer of the window thread, some time after the modal loop has started.
void throwSoon(const UiQueue& queue, const char* where) {
  // The 150 ms delay lets the modal call start its own loop first, so the throw happens inside
  // that loop.
  queue.after(150ms, [where] { throw std::runtime_error(where); });
}

INSTANTIATE_TEST_SUITE_P(
    Loops, ModalFailureTest,
    ::testing::Values(
        ModalFailureCase{"enumeration",
                         [](Window& window, const UiQueue&, bool& returned) {
                           int visited = 0;
                           // The window has one child, the Label, and the callback throws on the
                           // first child it is given.
                           ForEachChildWindow(window, [&](WindowHandle) -> bool {
                             ++visited;
                             throw std::runtime_error("enumeration");
                           });
                           // returned is true only if the walk came back having visited exactly
                           // one child.
                           returned = visited == 1;  // the walk stopped at the throw
                         }},
        ModalFailureCase{"message box",
                         [](Window& window, const UiQueue& queue, bool& returned) {
                           // Shown from posted work, so the box opens inside application.run(),
                           // the loop the failure has to end.
                           queue.post([&window, queue, &returned] {
                             throwSoon(queue, "message box");
                             const MessageBoxAnswer answer =
                                 MessageBox::Show(&window, "确认", "确定要退出吗？", MessageBoxButtons::OkCancel);
                             // When the failure ends the box, it is expected to report Cancel.
                             returned = answer == MessageBoxAnswer::Cancel;
                           });
                         }},
        ModalFailureCase{"popup menu",
                         [](Window& window, const UiQueue& queue, bool& returned) {
                           queue.post([&window, queue, &returned] {
                             PopupMenu menu;
                             menu.addItem("不分配节点", 1, true);
                             menu.addItem("节点一", 2);
                             throwSoon(queue, "popup menu");
                             // When the failure ends the menu's loop, show is expected to return
                             // 0, no item chosen.
                             returned = menu.show(window, 60, 60) == 0;
                           });
                         }},
        ModalFailureCase{"nested dialog",
                         [](Window& window, const UiQueue& queue, bool& returned) {
                           queue.post([&window, queue, &returned] {
                             Dialog outer(&window);
                             outer.setBounds({60, 60, 300, 200});
                             // The inner dialog is posted from outer's start handler so it opens
                             // only once outer's loop runs, giving two nested dialog loops inside
                             // the application loop.
                             outer.setStartHandler([&outer, queue, &returned] {
                               queue.post([&outer, queue, &returned] {
                                 Dialog inner(&outer);
                                 inner.setBounds({80, 80, 200, 120});
                                 throwSoon(queue, "nested dialog");
                                 returned = inner.run() == DialogResult::Cancelled;
                               });
                             });
                             const DialogResult result = outer.run();
                             // returned is first set by the inner run, then ANDed with the outer
                             // result, so both dialogs must end Cancelled.
                             returned = returned && result == DialogResult::Cancelled;
                           });
                         }}),
    [](const ::testing::TestParamInfo<ModalFailureCase>& info) {
      // Spaces become underscores for the test name, e.g. "popup menu" becomes popup_menu.
      std::string name = info.param.where;
      for (char& c : name) {
        if (c == ' ') c = '_';
      }
      return name;
    });

}  // namespace
}  // namespace talvex::uikit

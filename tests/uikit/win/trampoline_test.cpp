// A failure on the window thread, wherever the system called us from, ends the loop and is rethrown
// by Application::run exactly once; nothing queued behind it, or posted later, runs.
#include "uikit/win/trampoline.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "support/win/gui.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/edit.hpp"
#include "uikit/win/window.hpp"

namespace talvex::uikit {
namespace {

using namespace std::chrono_literals;

// The id sits in the WM_USER range, so the system gives it no meaning of its own. Only the two
// throwing controls below treat it specially, and each passes every other message on to its base
// class.
constexpr unsigned kThrowMessage = WM_USER + 7;

// A composite (toolkit class, shared window procedure) that throws on kThrowMessage.
class ThrowingComposite : public Composite {
 public:
  explicit ThrowingComposite(Composite& parent) : Composite(parent) {}

 protected:
  std::optional<std::intptr_t> handleMessage(const Message& message) override {
    // The exception text doubles as the case's `where`, so the test can tell which callback
    // failed.
    if (message.id == kThrowMessage) throw std::runtime_error("window procedure");
    return Composite::handleMessage(message);
  }
};

// A system edit (subclass procedure) that throws on kThrowMessage.
class ThrowingEdit : public Edit {
 public:
  explicit ThrowingEdit(Composite& parent) : Edit(parent) {}

 protected:
  std::optional<std::intptr_t> handleMessage(const Message& message) override {
    // The throw comes from the edit's subclass procedure rather than the toolkit's shared window
    // procedure, which makes it a separate path into the trampoline.
    if (message.id == kThrowMessage) throw std::runtime_error("subclass");
    return Edit::handleMessage(message);
  }
};

// `where` is both the what() text the test expects and, with blanks turned to underscores, the
// name of the generated test.
struct ThrowCase {
  const char* where;
  // Arranges the throw, and calls `behind` so that its post waits behind the throwing callback.
  std::function<void(Window&, ThrowingComposite&, ThrowingEdit&, const std::function<void()>& behind)> start;
};

class TrampolineTest : public ::testing::TestWithParam<ThrowCase> {};

// The failure must end run() by escaping it. Afterwards FailurePending() is false, and no work may
// run: not the post queued behind the throw, and not a post or 1 ms timer added after the loop. A
// second run() then ends on its own quit code instead of a second rethrow.
TEST_P(TrampolineTest, RethrowsTheFailureOnceAndRunsNothingAfterIt) {
  Application application({"TALVEX Tests", "UikitTrampoline"});
  Window window;
  window.setLayout(BoxLayout(Orientation::Vertical));
  auto& composite = window.add<ThrowingComposite>();
  auto& edit = window.add<ThrowingEdit>();
  const UiQueue queue = window.queue();
  int later = 0;

  // `behind` posts an increment of `later`, so any nonzero count at the end means work ran after
  // the failure.
  GetParam().start(window, composite, edit, [&] { queue.post([&] { ++later; }); });
  try {
    application.run();
    ADD_FAILURE() << "the loop ended without the failure";
  } catch (const std::runtime_error& failure) {
    EXPECT_EQ(std::string(failure.what()), GetParam().where);
  }
  // The rethrow hands the stored failure over, so none is left pending.
  EXPECT_FALSE(FailurePending());

  queue.post([&] { ++later; });
  const Timer timer = queue.after(1ms, [&] { ++later; });
  // The pump lasts far longer than the 1 ms timer, so both the post and the timer have every
  // chance to run.
  test::gui::PumpFor(100ms);
  EXPECT_EQ(later, 0);
  // Rethrown once: the next loop ends with its own quit.
  PostQuitMessage(7);
  // Returning 7 rather than throwing shows that the failure was rethrown only once.
  EXPECT_EQ(application.run(), 7);
}

INSTANTIATE_TEST_SUITE_P(
    Callbacks, TrampolineTest,
    ::testing::Values(
        ThrowCase{"window procedure",
                  [](Window&, ThrowingComposite& composite, ThrowingEdit&, const std::function<void()>& behind) {
                    PostMessageW(composite.handle(), kThrowMessage, 0, 0);
                    behind();
                  }},
        ThrowCase{"subclass",
                  [](Window&, ThrowingComposite&, ThrowingEdit& edit, const std::function<void()>& behind) {
                    PostMessageW(edit.handle(), kThrowMessage, 0, 0);
                    behind();
                  }},
        ThrowCase{"timer",
                  [](Window& window, ThrowingComposite&, ThrowingEdit&, const std::function<void()>& behind) {
                    // `behind` runs inside the timer callback before the throw, so its post is
                    // queued while the failing callback is still on the stack.
                    window.queue().after(5ms, [behind] {
                      behind();
                      throw std::runtime_error("timer");
                    });
                  }},
        ThrowCase{"post",
                  [](Window& window, ThrowingComposite&, ThrowingEdit&, const std::function<void()>& behind) {
                    // The throwing post goes in first and `behind`'s post second, so the second
                    // one waits directly behind the failure.
                    window.queue().post([] { throw std::runtime_error("post"); });
                    behind();
                  }},
        ThrowCase{"closing handler",
                  [](Window& window, ThrowingComposite&, ThrowingEdit&, const std::function<void()>& behind) {
                    // The handler throws while WM_CLOSE is being handled, which checks that a
                    // failure from a closing handler also reaches run().
                    window.setClosingHandler([]() -> bool { throw std::runtime_error("closing handler"); });
                    PostMessageW(window.handle(), WM_CLOSE, 0, 0);
                    behind();
                  }}),
    [](const ::testing::TestParamInfo<ThrowCase>& info) {
      // Test names may hold only letters, digits and underscores, so "closing handler" becomes
      // "closing_handler".
      std::string name = info.param.where;
      for (char& c : name) {
        if (c == ' ') c = '_';
      }
      return name;
    });

// Calling Trampoline outside the loop stores the first failure and drops the second. While a
// failure is pending, Trampoline(5, body) returns the fallback 5 and skips the body that would
// give 6. run() then rethrows "first".
TEST(Trampoline, KeepsOnlyTheFirstFailure) {
  Application application({"TALVEX Tests", "UikitFirstFailure"});
  Trampoline([] { throw std::runtime_error("first"); });
  Trampoline([] { throw std::runtime_error("second"); });
  EXPECT_TRUE(FailurePending());
  EXPECT_EQ(Trampoline(5, [] { return 6; }), 5);  // bodies do not run while a failure is pending
  try {
    application.run();
    ADD_FAILURE() << "no failure rethrown";
  } catch (const std::runtime_error& failure) {
    EXPECT_STREQ(failure.what(), "first");
  }
}

}  // namespace
}  // namespace talvex::uikit

// The toast over a real window (Wine + Xvfb, at 96 and 144 DPI): its place and look, clicks through
// it by SendInput reaching the button below, the focus and the foreground window left alone, the
// second of two toasts staying its full time while the first one's late timer hides nothing, blank
// texts ignored, wide texts cut, the observer's view, bad input, and a destroyed window made anew.
#include "ui/toast/win/toast.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "contracts/text.hpp"
#include "support/win/gui.hpp"
#include "ui/theme/looks.hpp"
#include "ui/theme/win/paint_widget.hpp"
#include "uikit/dpi.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/edit.hpp"
#include "uikit/win/push_button.hpp"
#include "uikit/win/window.hpp"

namespace talvex::ui {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::gui::Rgb;

// One call of the toast observer as the fixture records it, in call order: the one-line text it
// was handed and the kind.
struct Seen {
  std::string text;
  ToastKind kind = -1;
};

// Takes the largest difference over the three channels, so a limit of 2 bounds each channel. For
// example, (31, 40, 59) against (30, 42, 59) gives max(1, 2, 0) = 2.
int distance(const Rgb& a, Colour b) {
  return std::max({std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
}

class ToastTest : public ::testing::Test {
 protected:
  // Builds the owner and shows it, then pumps so the window is laid out before any test measures
  // it. Only after that does it install the observer, so seen_ starts empty and holds only the
  // tests' own shows.
  ToastTest() {
    // The edit sits on top and the 500 × 300 button beneath it. The toast's centre, near the
    // client's bottom, then lies over the button, which the click test relies on.
    owner_.setLayout(uikit::BoxLayout(uikit::Orientation::Vertical).setMargins({8, 8, 8, 8}).setSpacing(6));
    edit_ = &owner_.add<uikit::Edit>();
    below_ = &owner_.add<uikit::PushButton>("下面的按钮");
    below_->setFixedSize({500, 300});
    below_->setClickHandler([this] { ++belowClicks_; });
    // The size is given in units and scaled by the owner's DPI, so the same layout holds at 96 and
    // at 144 DPI.
    owner_.setBounds({80, 80, px(560), px(420)});
    owner_.setVisible(true);
    test::gui::PumpFor(100ms);
    SetToastObserverForTest([this](std::string_view text, ToastKind kind) { seen_.push_back({std::string(text), kind}); });
  }
  ~ToastTest() override {
    // The observer lambda captures this, so it is cleared before the fixture goes away.
    SetToastObserverForTest({});
    // The class goes with this test's Application: no toast window may outlive it.
    if (ToastWindow* toast = ensureToastWindow()) DestroyWindow(toast->handle());
  }

  int dpi() const { return owner_.dpi(); }
  // Converts 96-DPI units to the owner's pixels; at 144 DPI, px(40) is 60.
  int px(int units) const { return uikit::ScaleForDpi(units, dpi()); }
  // Null when ensureToastWindow gives no window, so the helpers below never pass a null pointer
  // on.
  HWND toastHandle() {
    ToastWindow* toast = ensureToastWindow();
    return toast != nullptr ? toast->handle() : nullptr;
  }
  bool toastVisible() {
    HWND toast = toastHandle();
    return toast != nullptr && IsWindowVisible(toast) != FALSE;
  }
  // Turns the window's left, top, right and bottom into x, y, width and height. For example, {100,
  // 200, 300, 260} becomes {100, 200, 200, 60}.
  uikit::Rect screenRect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
  }
  void saveOnFailure(std::string_view name) {
    // A screenshot of the owner is saved only when an assertion has already failed.
    if (HasFailure()) test::gui::SaveScreenshot(owner_.handle(), name);
  }

  // Declared before owner_, so it is built first and destroyed last. The destructor body above
  // therefore destroys the toast window while the Application still lives.
  uikit::Application application_{{"TALVEX Tests", "UiToast"}, {paintWidgetStartup()}};
  uikit::Window owner_;
  uikit::Edit* edit_ = nullptr;
  uikit::PushButton* below_ = nullptr;
  int belowClicks_ = 0;
  std::vector<Seen> seen_;
};

TEST_F(ToastTest, SitsCentredFortyUnitsAboveTheBottomInItsKindsColour) {
  struct Case {
    const char* name;
    ToastKind kind;
    Colour body;
  };
  // Kind 9 matches no named kind and is drawn in the information colour.
  const Case cases[] = {
      {"information", toastInfo, {30, 42, 59}},
      {"success", toastSuccess, {20, 136, 74}},
      {"error", toastError, {183, 48, 47}},
      {"unknown kind", 9, {30, 42, 59}},
  };
  for (const Case& c : cases) {
    const std::string text = "节点测试完成";
    showToast(owner_, text, c.kind);
    test::gui::PumpFor(50ms);
    ASSERT_TRUE(toastVisible()) << c.name;
    RECT client{};
    GetClientRect(owner_.handle(), &client);
    POINT origin{0, 0};
    ClientToScreen(owner_.handle(), &origin);
    // Derives the expected screen rectangle from the client size, the client's screen origin and
    // the text's pixel size, the same inputs the toast uses.
    const uikit::Rect want =
        toastPlacement({client.right, client.bottom}, origin.x, origin.y, toastTextPixels(text, dpi()), dpi());
    EXPECT_EQ(screenRect(toastHandle()), want) << c.name;
    // A check independent of toastPlacement: the bottom edge sits 40 units above the client's
    // bottom, which is 60 pixels at 144 DPI.
    EXPECT_EQ(want.y + want.height, origin.y + client.bottom - px(40)) << c.name;

    const test::gui::Image image = test::gui::CaptureClient(toastHandle());
    const int middle = image.height / 2;
    // Half the text margin in from the left, on the middle row, lies inside the padding, where
    // only the body colour is painted.
    EXPECT_LE(distance(image.at(toastTextMargin(dpi()) / 2, middle), c.body), 2) << c.name << " body";
    EXPECT_LE(distance(image.at(0, 0), kToastColourKey), 2) << c.name << " the corner is the colour key";
    // At least 2 % of the pixels must count as ink against the body colour, showing the text was
    // drawn.
    EXPECT_GT(test::gui::InkShare(image, {c.body.red, c.body.green, c.body.blue}, 96), 0.02) << c.name << " text";
    ASSERT_FALSE(seen_.empty());
    // The observer gets the kind as passed, 9 included, and not the colour it falls back to.
    EXPECT_EQ(seen_.back().kind, c.kind) << c.name;
  }
  saveOnFailure("ui-toast-look");
}

TEST_F(ToastTest, ClicksPassThroughToTheButtonBelow) {
  showToast(owner_, "点击会穿过提示", toastInfo);
  test::gui::PumpFor(100ms);
  ASSERT_TRUE(toastVisible());
  HWND toast = toastHandle();
  // The extended style and the hit-test answer are two separate ways a click passes through the
  // toast; both are checked.
  EXPECT_NE(GetWindowLongPtrW(toast, GWL_EXSTYLE) & WS_EX_TRANSPARENT, 0);
  EXPECT_EQ(SendMessageW(toast, WM_NCHITTEST, 0, 0), HTTRANSPARENT);

  const uikit::Rect placed = screenRect(toast);
  const POINT onScreen{placed.x + placed.width / 2, placed.y + placed.height / 2};
  // The display is shared with the window tests running beside this one: a window of theirs over
  // the point would take the click, so the owner is raised first and the point checked.
  bool reachable = false;
  // Up to five tries. Each raises the owner and then asks which process owns the window under the
  // toast's centre.
  for (int attempt = 0; attempt < 5 && !reachable; ++attempt) {
    SetForegroundWindow(owner_.handle());
    test::gui::PumpFor(50ms);
    DWORD process = 0;
    GetWindowThreadProcessId(WindowFromPoint(onScreen), &process);
    reachable = process == GetCurrentProcessId();
  }
  ASSERT_TRUE(reachable) << "another window covered the toast's place in each try";
  POINT middle = onScreen;
  // The screen point is made relative to the button, the frame ClickWithInput takes.
  ScreenToClient(below_->handle(), &middle);
  if (!test::gui::ClickWithInput(below_->handle(), middle)) GTEST_SKIP() << "SendInput was refused: no pointer to move";
  // Waits up to 2 s for the click handler. Then exactly one click must have counted, not zero or a
  // doubled one.
  test::gui::PumpUntil([&] { return belowClicks_ > 0; }, 2s);
  EXPECT_EQ(belowClicks_, 1) << "the click over the toast did not reach the button below";
  saveOnFailure("ui-toast-click");
}

// Whether the foreground window belongs to another process: a window test running beside this one.
bool foregroundElsewhere() {
  DWORD process = 0;
  GetWindowThreadProcessId(GetForegroundWindow(), &process);
  // With no foreground window the ID stays 0, and that counts as nothing elsewhere.
  return process != 0 && process != GetCurrentProcessId();
}

TEST_F(ToastTest, NeverTakesTheFocusOrTheForeground) {
  // A window of another test taking the foreground meanwhile says nothing of the toast: that try is
  // made again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    SetForegroundWindow(owner_.handle());
    SetFocus(edit_->handle());
    test::gui::PumpFor(50ms);
    // The foreground is remembered after it settles, so the comparison after the show measures
    // only the toast.
    const HWND foreground = GetForegroundWindow();
    if (foregroundElsewhere()) continue;
    ASSERT_EQ(GetFocus(), edit_->handle());

    showToast(owner_, "已保存", toastSuccess);
    // 150 ms gives a toast that would take activation time to do so before the checks.
    test::gui::PumpFor(150ms);
    ASSERT_TRUE(toastVisible());
    if (foregroundElsewhere()) continue;
    EXPECT_EQ(GetForegroundWindow(), foreground);
    EXPECT_EQ(GetActiveWindow(), owner_.handle());
    EXPECT_EQ(GetFocus(), edit_->handle());
    // The toast answers a mouse activation with MA_NOACTIVATE, so even a click on it leaves the
    // edit focused.
    EXPECT_EQ(SendMessageW(toastHandle(), WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(owner_.handle()),
                           MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
              MA_NOACTIVATE);
    EXPECT_EQ(GetFocus(), edit_->handle());
    // One try with no other process in the foreground is enough.
    return;
  }
  FAIL() << "windows of other tests held the foreground in each try";
}

TEST_F(ToastTest, SecondToastStaysItsFullTimeAndTheFirstTimerHidesNothing) {
  showToast(owner_, "第一条", toastInfo);
  // The generation of the first show; a second show must raise it.
  const std::uint64_t first = ensureToastWindow()->gen;
  test::gui::PumpFor(1500ms);
  showToast(owner_, "第二条", toastError);
  const Clock::time_point second = Clock::now();
  ToastWindow* toast = ensureToastWindow();
  EXPECT_EQ(toast->text, "第二条");
  EXPECT_EQ(toast->kind, toastError);
  EXPECT_GT(toast->gen, first);

  // The first show's timer, come late.
  PostMessageW(toast->handle(), WM_TIMER, static_cast<WPARAM>(first), 0);
  // The first show's generation doubles as the timer ID of the posted WM_TIMER. The 2 s pump that
  // follows lets that stale message be handled while the second toast stays up.
  test::gui::PumpFor(2000ms);
  EXPECT_TRUE(toastVisible()) << "hidden 3.5 s after the first show, 2 s after the second";
  ASSERT_TRUE(test::gui::PumpUntil([&] { return !toastVisible(); }, 4s)) << "never hidden";
  const auto shown = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - second);
  // Measured from the second show, so the toast's full time restarted there and was not cut short
  // by the first.
  EXPECT_GE(shown, 3150ms);
  EXPECT_LE(shown, 4200ms);
}

TEST_F(ToastTest, BlankTextLeavesTheShownToastAlone) {
  showToast(owner_, "节点已删除", toastSuccess);
  test::gui::PumpFor(50ms);
  ToastWindow* toast = ensureToastWindow();
  // An unchanged generation after each blank show means none of them started a new show.
  const std::uint64_t gen = toast->gen;
  const uikit::Rect placed = screenRect(toast->handle());
  // A lone break is no blank: it shows as "；".
  for (const char* blank : {"", "   ", " \t\u3000 ", "\u00A0\t"}) {
    showToast(owner_, blank, toastError);
    EXPECT_EQ(toast->gen, gen) << "'" << blank << "'";
  }
  EXPECT_TRUE(toastVisible());
  EXPECT_EQ(toast->text, "节点已删除");
  EXPECT_EQ(toast->kind, toastSuccess);
  // Place, text, kind and observer count all stay those of the first show.
  EXPECT_EQ(screenRect(toast->handle()), placed);
  EXPECT_EQ(seen_.size(), 1u);
}

TEST_F(ToastTest, WideTextIsCutToTheOwnerLessTwentyFourUnits) {
  // Clears the owner's minimum size so it can shrink to 300 × 240 units, narrower than 90 'W's.
  owner_.setMinimumSize({});
  below_->setFixedSize({100, 60});
  owner_.setBounds({80, 80, px(300), px(240)});
  test::gui::PumpFor(50ms);
  const std::string text(90, 'W');
  showToast(owner_, text, toastInfo);
  test::gui::PumpFor(50ms);
  RECT client{};
  GetClientRect(owner_.handle(), &client);
  // A precondition: the text alone is wider than the client less 24 units, so the cut really
  // applies.
  ASSERT_LT(client.right - px(24), toastTextPixels(text, dpi()).width) << "the text is not wide enough";
  // At 144 DPI, 24 × 144 / 96 = 36 pixels come off the client width.
  EXPECT_EQ(screenRect(toastHandle()).width, client.right - nearest(24.0 * dpi() / 96));
  ASSERT_FALSE(seen_.empty());
  EXPECT_EQ(seen_.back().text, text) << "the text is whole; the drawing ends it in an ellipsis";
  saveOnFailure("ui-toast-wide");
}

TEST_F(ToastTest, ObserverSeesTheOneLineTextAndItsKind) {
  // Leading blanks are dropped and each break becomes "；": "\r\n" gives one and the trailing "\n"
  // another.
  showToast(owner_, "  第一行\r\n第二行\n", toastError);
  notifyInfo(owner_, "信息");
  notifyOK(owner_, "成功");
  notifyErr(owner_, "失败");
  ASSERT_EQ(seen_.size(), 4u);
  EXPECT_EQ(seen_[0].text, "第一行；第二行；");
  EXPECT_EQ(seen_[0].kind, toastError);
  EXPECT_EQ(seen_[1].kind, toastInfo);
  EXPECT_EQ(seen_[2].kind, toastSuccess);
  EXPECT_EQ(seen_[3].kind, toastError);
  // The toast window holds the last of the four shows.
  EXPECT_EQ(ensureToastWindow()->text, "失败");
}

TEST_F(ToastTest, HugeTextsWithNulsOrInvalidUtf8AreCut) {
  std::string nuls(1 << 20, 'a');
  // Every fifth byte from index 1 is NUL, spread through the whole mebibyte.
  for (std::size_t i = 1; i < nuls.size(); i += 5) nuls[i] = '\0';
  const std::string invalid(1 << 20, '\xE4');
  for (const std::string* text : std::initializer_list<const std::string*>{&nuls, &invalid}) {
    showToast(owner_, *text, toastError);
    test::gui::PumpFor(50ms);
    ASSERT_FALSE(seen_.empty());
    // Either input is cut to 97 runes, the last of them the ellipsis.
    EXPECT_EQ(contracts::RuneCount(seen_.back().text), 97u);
    EXPECT_TRUE(seen_.back().text.ends_with("…"));
    EXPECT_TRUE(toastVisible());
  }
}

TEST_F(ToastTest, AnOwnerWithoutAWindowShowsNothing) {
  uikit::Window gone;
  // The Window object outlives its handle, which reads null after DestroyWindow.
  DestroyWindow(gone.handle());
  ASSERT_EQ(gone.handle(), nullptr);
  showToast(gone, "不会显示", toastInfo);
  // The observer is not called and no toast appears.
  EXPECT_TRUE(seen_.empty());
  EXPECT_FALSE(toastVisible());
}

TEST_F(ToastTest, ReusesItsWindowAndMakesANewOneWhenItWasDestroyed) {
  showToast(owner_, "第一条", toastInfo);
  HWND first = toastHandle();
  showToast(owner_, "第二条", toastInfo);
  // A second show reuses the window the first one made.
  EXPECT_EQ(toastHandle(), first) << "a second show made a window";

  DestroyWindow(first);
  EXPECT_FALSE(IsWindow(first));
  // After the window is destroyed from outside, the next show makes a new one.
  showToast(owner_, "第三条", toastSuccess);
  test::gui::PumpFor(50ms);
  HWND again = toastHandle();
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(IsWindow(again));
  EXPECT_TRUE(toastVisible());
  EXPECT_EQ(ensureToastWindow()->text, "第三条");
}

}  // namespace
}  // namespace talvex::ui

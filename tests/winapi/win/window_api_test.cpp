/*
 * Tests the window helpers against a visible top-level window of this process, whose title
 * contains the process id. SetUp registers a class and creates the window, and skips the test when
 * no window can be made. Each test minimises a window first, so that IsIconic turning false proves
 * a call restored it, and IsIconic staying true proves it was left alone. The tests cover
 * exact-title activation, finding a window by process id and hint, redrawing, and activation by
 * class and title together.
 */
#include "winapi/window.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "support/missing_peer.hpp"
#include "winapi/win/helper_process.hpp"

namespace talvex::winapi {
namespace {

using testing::HelperProcess;

// A visible top-level window of this process with a title no other process has.
class TestWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClass;
    // The result is ignored: in later tests the class already exists, so registration fails, but
    // CreateWindowExW still finds the class.
    RegisterClassW(&windowClass);
    window_ = CreateWindowExW(0, kClass, wideTitle_.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Without a display no window can be created, so the test is skipped instead of failing.
    if (window_ == nullptr) TALVEX_SKIP_MISSING_TOOL("an X display") << " to make windows on (Wine without X)";
  }
  void TearDown() override {
    if (window_ != nullptr) DestroyWindow(window_);
  }

  static constexpr wchar_t kClass[] = L"TalvexWinapiTestWindow";
  // The process id keeps windows of other test processes from matching the title.
  const std::string title_ = "TALVEX winapi test window " + std::to_string(GetCurrentProcessId());
  const std::wstring wideTitle_{title_.begin(), title_.end()};
  HWND window_ = nullptr;
};

TEST_F(TestWindow, ActivatesAWindowByItsExactTitle) {
  ShowWindow(window_, SW_MINIMIZE);
  EXPECT_TRUE(ActivateWindowByTitle(title_));
  EXPECT_FALSE(IsIconic(window_));
  // Neither an empty title nor a longer title that contains ours may match.
  EXPECT_FALSE(ActivateWindowByTitle(""));
  EXPECT_FALSE(ActivateWindowByTitle(title_ + " (not this one)"));
}

TEST_F(TestWindow, ShowsTheProcessWindowMatchingTheHint) {
  ShowWindow(window_, SW_MINIMIZE);
  const auto self = static_cast<std::uint32_t>(GetCurrentProcessId());
  // This hint differs in case, has extra spaces and covers only part of the title, yet it must
  // match.
  EXPECT_TRUE(ShowProcessWindow(self, "  WINAPI TEST WINDOW " + std::to_string(self) + " "));
  EXPECT_FALSE(IsIconic(window_));
  EXPECT_FALSE(ShowProcessWindow(self, "talvex no such window anywhere"));
}

TEST_F(TestWindow, FallsBackToAnotherProcessWindowWhenTheProcessHasNone) {
  // The helper has no windows at all; the hint matches only this process's window.
  HelperProcess helper({L"wait"});
  const auto pids = helper.WaitForReports(1);
  ASSERT_EQ(pids.size(), 1u);
  ShowWindow(window_, SW_MINIMIZE);
  EXPECT_TRUE(ShowProcessWindow(pids[0], title_));
  EXPECT_FALSE(IsIconic(window_));
}

TEST_F(TestWindow, RedrawLeavesNothingToPaint) {
  InvalidateRect(window_, nullptr, TRUE);
  RedrawWindowTree(window_);
  // FALSE from GetUpdateRect means no update region is left after the redraw.
  EXPECT_FALSE(GetUpdateRect(window_, nullptr, FALSE));
}

TEST_F(TestWindow, ActivatesByClassAndTitleOnlyTheWindowOfThatClass) {
  // Another program's window with the same title (a folder window named after the program).
  static constexpr wchar_t kForeignClass[] = L"TalvexWinapiForeignWindow";
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kForeignClass;
  RegisterClassW(&windowClass);
  const HWND foreign = CreateWindowExW(0, kForeignClass, L"TALVEX", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 30, 30, 200,
                                       100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(foreign, nullptr);
  ShowWindow(foreign, SW_MINIMIZE);
  ShowWindow(window_, SW_MINIMIZE);

  const std::string ownClass = "TalvexWinapiTestWindow";
  // No window of our class has the title "TALVEX", and the foreign window with that title must
  // stay minimised.
  EXPECT_FALSE(ActivateWindowByClassAndTitle(ownClass, "TALVEX"));
  EXPECT_TRUE(IsIconic(foreign)) << "the foreign window was raised";
  EXPECT_FALSE(ActivateWindowByClassAndTitle("", title_));
  EXPECT_FALSE(ActivateWindowByClassAndTitle(ownClass, ""));
  EXPECT_FALSE(ActivateWindowByClassAndTitle("TalvexWinapiNoSuchClass", title_));
  // None of the failing calls may have restored our window.
  EXPECT_TRUE(IsIconic(window_));

  EXPECT_TRUE(ActivateWindowByClassAndTitle(ownClass, title_));
  EXPECT_FALSE(IsIconic(window_));
  EXPECT_TRUE(IsIconic(foreign)) << "the foreign window was raised";
  // TearDown destroys only window_, so this window is destroyed here.
  DestroyWindow(foreign);
}

}  // namespace
}  // namespace talvex::winapi

// The drop target on a real EDIT control under Wine: drops built as the shell builds them, the
// messages the control must still get, and the drop log.
#include "ui/droptarget/win/drop_target.hpp"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win/wide_text.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"
#include "support/win/file_drop.hpp"
#include "support/win/gui.hpp"
#include "ui/droptarget/drop_log.hpp"

namespace talvex::ui {
namespace {

using talvex::test::ScopedEnvironment;
using talvex::test::TempFolder;

// Each test gets a fresh top-level multi-line EDIT control, destroyed in TearDown. calls_ receives
// one entry for each callback call, holding that drop's paths in order.
class DropTargetEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    edit_ = CreateWindowExW(0, L"EDIT", L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE | ES_MULTILINE, 10, 10, 400, 200,
                            nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(edit_, nullptr);
  }
  void TearDown() override { DestroyWindow(edit_); }

  // Drops `paths` on the edit as the shell does.
  LRESULT dropOn(const std::vector<std::wstring>& paths) {
    // ShellDrop builds the drop handle the way the shell does, and WM_DROPFILES carries it in
    // WPARAM.
    return SendMessageW(edit_, WM_DROPFILES, reinterpret_cast<WPARAM>(talvex::test::gui::ShellDrop(paths)), 0);
  }

  std::vector<std::vector<std::string>> calls_;
  HWND edit_ = nullptr;

  // The recorder captures `this`, so it only works while the fixture is alive.
  DroppedFiles recorder() {
    return [this](const std::vector<std::string>& paths) { calls_.push_back(paths); };
  }
};

TEST_F(DropTargetEdit, HandsTheDropsPathsInOrderWholeHoweverLong) {
  installDropTarget(edit_, recorder());
  // The path is 3 + 691 + 6 = 700 characters, far beyond MAX_PATH, so any fixed 260-character
  // buffer would cut it short.
  const std::wstring longPath = L"C:\\" + std::wstring(691, L'd') + L"\\a.exe";
  ASSERT_EQ(longPath.size(), 700u);
  const std::vector<std::wstring> sent = {L"C:\\one.exe", L"C:\\二\\two.lnk", L"D:\\three"};
  // The handled drop returns 0. The third path checks that non-ASCII names arrive as UTF-8.
  EXPECT_EQ(dropOn(sent), 0);
  dropOn({longPath});
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[0], (std::vector<std::string>{"C:\\one.exe", "C:\\二\\two.lnk", "D:\\three"}));
  ASSERT_EQ(calls_[1].size(), 1u);
  EXPECT_EQ(calls_[1][0], platform::win::utf8(longPath));
  // The control's own text never saw the drops.
  EXPECT_EQ(GetWindowTextLengthW(edit_), 0);
}

// Only the second callback may fire. The typed text and the painted client show that the control's
// other messages still reach it after two installs.
TEST_F(DropTargetEdit, ASecondInstallReplacesTheCallbackAndTheControlStillTypesAndPaints) {
  std::vector<std::vector<std::string>> first;
  installDropTarget(edit_, [&first](const std::vector<std::string>& paths) { first.push_back(paths); });
  installDropTarget(edit_, recorder());
  talvex::test::gui::TypeText(edit_, L"abc");
  wchar_t text[16] = {};
  GetWindowTextW(edit_, text, 16);
  EXPECT_STREQ(text, L"abc");
  SendMessageW(edit_, WM_SETFOCUS, 0, 0);
  const talvex::test::gui::Image image = talvex::test::gui::CaptureClient(edit_);
  // An ink share above zero against white means the capture holds something other than a blank
  // white client.
  EXPECT_GT(talvex::test::gui::InkShare(image, {255, 255, 255}), 0.0);
  dropOn({L"C:\\x.exe"});
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(calls_.size(), 1u);
}

// An empty callback still takes the drop and returns 0. A null window and a null handle are both
// accepted, and the null handle yields no paths.
TEST_F(DropTargetEdit, WithoutACallbackTheDropIsStillTakenAndFreed) {
  installDropTarget(edit_, {});
  EXPECT_EQ(dropOn({L"C:\\x.exe"}), 0);
  installDropTarget(nullptr, recorder());
  EXPECT_TRUE(queryDroppedPaths(nullptr).empty());
}

TEST_F(DropTargetEdit, TheLogGetsOneLineADropAndNothingElseWhenUnsetOrUnwritable) {
  TempFolder folder{"droptarget"};
  const std::string log = folder.File("drops.log");
  {
    // The variable is set only for this block. The log must then hold two lines: one for the
    // install and one for the drop, with its count and paths.
    ScopedEnvironment named(std::string(kDropLogVariable), log);
    installDropTarget(edit_, recorder());
    dropOn({L"C:\\a.exe", L"C:\\b.exe", L"C:\\c.exe"});
  }
  const std::string text = talvex::test::ReadFile(log);
  EXPECT_NE(text.find("installDropTarget(hwnd="), std::string::npos) << text;
  EXPECT_NE(text.find(" 解析到 3 条: [C:\\a.exe C:\\b.exe C:\\c.exe]\n"), std::string::npos) << text;
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  EXPECT_EQ(lines, 2u);

  {
    ScopedEnvironment unset(std::string(kDropLogVariable), "");
    dropOn({L"C:\\d.exe"});
  }
  // An empty variable leaves the log file exactly as it was.
  EXPECT_EQ(talvex::test::ReadFile(log), text);
  {
    // folder.Text() is used as a log target that cannot be written.
    ScopedEnvironment unwritable(std::string(kDropLogVariable), folder.Text());
    dropOn({L"C:\\e.exe"});
  }
  // The callback ran for each of the three drops whether or not logging worked: the one logged,
  // the one with the variable empty and the one with the unwritable target.
  ASSERT_EQ(calls_.size(), 3u);
  EXPECT_EQ(calls_[2], std::vector<std::string>{"C:\\e.exe"});
}

}  // namespace
}  // namespace talvex::ui

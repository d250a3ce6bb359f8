// The import dialog over a test owner window (Wine + Xvfb, at 96 and 144 DPI), its modal loop driven
// from a timer ("开始导入" is clicked: Enter in the multi-line edit, which has the focus, is a line
// break): 200 lines on the real clipboard fill the edit and come back parsed, "从文件导入…"
// reads a file with a byte-order mark through the view's file seam and once through the real
// open-file dialog, and a text without a good line keeps the dialog open.
#include "ui/dialogs/win/import_dialog.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "contracts/models.hpp"
#include "support/temp_folder.hpp"
#include "support/win/gui.hpp"
#include "ui/dialogs/win/dialog_test_support.hpp"
#include "ui/toast/win/toast.hpp"
#include "uikit/win/clipboard.hpp"
#include "uikit/win/dialog.hpp"
#include "uikit/win/edit.hpp"
#include "uikit/win/push_button.hpp"

namespace talvex::ui {
namespace {

using namespace std::chrono_literals;

// Builds `count` node lines, each "192.0.2.<i>|1080|user|pw" followed by `end`. For example,
// nodeLines(2, "\n") gives two lines numbered 1 and 2, each ending in "\n". Tests pass "\r\n" to
// match what the edit shows, or "\n" for file contents.
std::string nodeLines(int count, std::string_view end) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "192.0.2." + std::to_string(i) + "|1080|user|pw" + std::string(end);
  return text;
}

// Each test gets a visible owner window. The dialog observer copies the dialog's widget pointers
// into parts_ as the dialog is built, and the toast observer records every toast text in toasts_.
// This is how the driven lambdas reach the widgets.
class ImportDialogTest : public ::testing::Test {
 protected:
  ImportDialogTest() {
    owner_.setTitle("TALVEX");
    owner_.setBounds({20, 20, uikit::ScaleForDpi(1000, owner_.dpi()), uikit::ScaleForDpi(640, owner_.dpi())});
    owner_.setVisible(true);
    // parts_ is only filled during showImportDialog, so the tests read it only inside
    // driven->before, while the modal dialog is up.
    SetImportDialogObserverForTest([this](const importDialogParts& parts) { parts_ = parts; });
    SetToastObserverForTest([this](std::string_view text, ToastKind) { toasts_.push_back(std::string(text)); });
  }
  // All three test seams are cleared, including the file chooser that only some tests set, so no
  // later test calls a lambda that captured a finished test's locals.
  ~ImportDialogTest() override {
    SetImportDialogObserverForTest({});
    SetImportFileChooserForTest({});
    SetToastObserverForTest({});
    testing::DropToastWindow();
  }

  // Declared before owner_, so the application is constructed before the window and destroyed
  // after it.
  uikit::Application application_{{"TALVEX Tests", "UiImportDialog"}, {paintWidgetStartup()}};
  uikit::Window owner_;
  importDialogParts parts_;
  std::vector<std::string> toasts_;
};

TEST_F(ImportDialogTest, TwoHundredLinesOnTheClipboardComeBackParsed) {
  const std::string lines = nodeLines(200, "\r\n");
  // The clipboard can be busy or missing on the host, so the test skips rather than fails. The
  // leading "\r\n  " and the trailing "\r\n" check that the prefill trims both ends.
  if (!uikit::Clipboard::SetText(owner_, "\r\n  " + lines)) GTEST_SKIP() << "the clipboard could not be opened";
  std::string shown;
  // The `before` hook runs while the next modal dialog is shown, and PressCancel is the driver's
  // closing action. `acted` later tells whether a dialog appeared at all.
  const auto driven = test::gui::DriveNextModal(test::gui::PressCancel);
  driven->before = [&](HWND dialog) {
    ASSERT_NE(parts_.text, nullptr);
    shown = parts_.text->text();
    test::gui::PumpFor(50ms);
    test::gui::SaveScreenshot(dialog, "import-dialog");
    // Start is clicked as a button rather than with Enter, because Enter in the focused multi-line
    // edit only adds a line break.
    test::gui::ClickButton(parts_.start->handle());
  };
  const importDialogResult result = showImportDialog(owner_, {});
  ASSERT_TRUE(driven->acted) << "the dialog never showed";
  // nodeLines ends with "\r\n", so the trimmed text is `lines` without its last two characters.
  // The leading "\r\n  " is gone too.
  EXPECT_EQ(shown, lines.substr(0, lines.size() - 2));  // trimmed
  EXPECT_TRUE(result.accepted);
  EXPECT_EQ(result.nodes.size(), 200u);
  EXPECT_EQ(result.skipped, 0);
  EXPECT_TRUE(toasts_.empty());
}

TEST_F(ImportDialogTest, SkippedLinesAreCountedAndToasted) {
  // The first line has two fields instead of four, so it is skipped and reported by its number.
  // The second line parses, giving one node, one skipped line and one toast.
  if (!uikit::Clipboard::SetText(owner_, "bad|line\r\n192.0.2.1|1080|u|p\r\n")) {
    GTEST_SKIP() << "the clipboard could not be opened";
  }
  const auto driven = test::gui::DriveNextModal(test::gui::PressCancel);
  driven->before = [&](HWND) { test::gui::ClickButton(parts_.start->handle()); };
  const importDialogResult result = showImportDialog(owner_, {});
  ASSERT_TRUE(driven->acted);
  EXPECT_TRUE(result.accepted);
  EXPECT_EQ(result.nodes.size(), 1u);
  EXPECT_EQ(result.skipped, 1);
  ASSERT_EQ(toasts_.size(), 1u);
  EXPECT_EQ(toasts_[0], "以下行无法解析，已跳过：第 1 行：格式应为 主机|端口|账号|密码[|到期时间]。");
}

// Text without a "|" is not taken into the edit, so the edit starts empty. Clicking Start then
// finds nothing to import: it toasts and leaves the dialog running. The Cancel that follows makes
// the result not accepted.
TEST_F(ImportDialogTest, ClipboardTextWithoutASeparatorDoesNotPrefill) {
  if (!uikit::Clipboard::SetText(owner_, "hello world")) GTEST_SKIP() << "the clipboard could not be opened";
  std::string shown = "unset";
  bool runningAfterStart = false;
  const auto driven = test::gui::DriveNextModal(test::gui::PressCancel);
  driven->before = [&](HWND) {
    ASSERT_NE(parts_.start, nullptr);
    shown = parts_.text->text();
    test::gui::ClickButton(parts_.start->handle());
    runningAfterStart = parts_.dialog->running();
  };
  EXPECT_FALSE(showImportDialog(owner_, {}).accepted);
  ASSERT_TRUE(driven->acted);
  EXPECT_EQ(shown, "");
  EXPECT_TRUE(runningAfterStart);
  ASSERT_FALSE(toasts_.empty());
  EXPECT_EQ(toasts_.back(), "没有可导入的节点。");
}

// The chooser seam returns a temporary file that starts with the UTF-8 byte-order mark. The edit
// must show the three lines without the mark and with "\r\n" endings. The chooser's owner must be
// the dialog, whose title is checked.
TEST_F(ImportDialogTest, AFileWithAByteOrderMarkImportsThroughTheSeam) {
  test::TempFolder folder("import-dialog");
  const std::string path = folder.File("节点.txt");
  test::WriteFile(path, "\xEF\xBB\xBF" + nodeLines(3, "\n"));
  std::string seenOwnerTitle;
  SetImportFileChooserForTest([&](const uikit::Widget& owner) -> std::optional<std::string> {
    seenOwnerTitle = owner.text();
    return path;
  });
  // Clipboard text without a separator leaves the edit empty, so `shown` can only come from the
  // file. The return value is ignored, because an unopened clipboard leaves the edit just as
  // empty.
  uikit::Clipboard::SetText(owner_, "not a node list");
  std::string shown;
  const auto driven = test::gui::DriveNextModal(test::gui::PressCancel);
  driven->before = [&](HWND) {
    ASSERT_NE(parts_.fileButton, nullptr);
    // The file button is a paint widget, so it is clicked through ClickPaintWidget instead of
    // ClickButton.
    testing::ClickPaintWidget(parts_.fileButton->handle());
    shown = parts_.text->text();
    test::gui::ClickButton(parts_.start->handle());
  };
  const importDialogResult result = showImportDialog(owner_, {});
  ASSERT_TRUE(driven->acted);
  EXPECT_EQ(seenOwnerTitle, "批量导入节点");
  EXPECT_EQ(shown, nodeLines(3, "\r\n"));  // no mark, lines as the edit shows them
  EXPECT_EQ(result.nodes.size(), 3u);
}

// The reader refuses this file as not UTF-8, as the expected toast states. The edit keeps the
// clipboard prefill untouched, and nothing is accepted because Start is never clicked.
TEST_F(ImportDialogTest, AnUnreadableFileKeepsTheText) {
  test::TempFolder folder("import-dialog");
  const std::string path = folder.File("gbk.txt");
  test::WriteFile(path, "\xB6\xAB\xBE\xA9|1080|u|p\n");
  SetImportFileChooserForTest([&](const uikit::Widget&) -> std::optional<std::string> { return path; });
  if (!uikit::Clipboard::SetText(owner_, "192.0.2.1|1080|u|p")) GTEST_SKIP() << "the clipboard could not be opened";
  std::string shown;
  const auto driven = test::gui::DriveNextModal(test::gui::PressCancel);
  driven->before = [&](HWND) {
    testing::ClickPaintWidget(parts_.fileButton->handle());
    shown = parts_.text->text();
  };
  EXPECT_FALSE(showImportDialog(owner_, {}).accepted);
  ASSERT_TRUE(driven->acted);
  EXPECT_EQ(shown, "192.0.2.1|1080|u|p");
  ASSERT_FALSE(toasts_.empty());
  EXPECT_EQ(toasts_.back(), "读取文件失败：文件不是 UTF-8 编码（请另存为 UTF-8）");
}

TEST_F(ImportDialogTest, TheRealFileDialogShowsWithItsTitle) {
  // With the seam cleared, the button opens the real open-file dialog. A nested driver catches
  // that dialog, reads its title and cancels it.
  SetImportFileChooserForTest({});
  std::wstring title;
  bool fileDialogActed = false;
  const auto driven = test::gui::DriveNextModal(test::gui::PressCancel);
  driven->before = [&](HWND) {
    // The nested driver must be set up before the click, because the click only returns once the
    // file dialog's own modal loop has ended.
    const auto files = test::gui::DriveNextModal(test::gui::PressCancel);
    files->before = [&](HWND box) {
      // The buffer is sized to 64 characters, then cut to the count GetWindowTextW returns, so the
      // comparison sees no trailing zeros.
      title.resize(64);
      title.resize(static_cast<std::size_t>(GetWindowTextW(box, title.data(), 64)));
    };
    testing::ClickPaintWidget(parts_.fileButton->handle());
    fileDialogActed = files->acted;
  };
  EXPECT_FALSE(showImportDialog(owner_, {}).accepted);
  ASSERT_TRUE(driven->acted);
  EXPECT_TRUE(fileDialogActed) << "the open-file dialog never showed";
  EXPECT_EQ(title, L"选择节点文件");
}

}  // namespace
}  // namespace talvex::ui

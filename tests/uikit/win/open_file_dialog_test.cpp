// OpenFileDialog driven by a timer of the window thread: the file named in it comes back, a cancel
// gives none, and the process's current folder stays.
#include "uikit/win/open_file_dialog.hpp"

#include <windows.h>
#include <dlgs.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/win/wide_text.hpp"
#include "support/win/gui.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/window.hpp"

namespace talvex::uikit {
namespace {

// Read into a MAX_PATH buffer; compared before and after show().
std::wstring currentFolder() {
  wchar_t folder[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, folder);
  return folder;
}

// The dialog's file name field: the edit (edt1), or the edit inside the file name combo (cmb13,
// a ComboBoxEx32 in Wine).
HWND fileNameField(HWND dialog) {
  // Tries the edit by its standard id first, then the edit inside the combo, then any Edit child;
  // nullptr means no name is typed.
  if (HWND edit = GetDlgItem(dialog, edt1)) return edit;
  if (HWND combo = GetDlgItem(dialog, cmb13)) return test::gui::FindChild(combo, L"Edit");
  return test::gui::FindChild(dialog, L"Edit");
}

class OpenFileDialogTest : public ::testing::Test {
 protected:
  // Makes a temp folder with an empty file for the dialog to return; the process id keeps separate
  // test processes from sharing one folder.
  OpenFileDialogTest() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + L"talvex-open-dialog-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder_.c_str(), nullptr);
    file_ = folder_ + L"\\游戏.exe";
    HANDLE file = CreateFileW(file_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(file);
    window_.setBounds({40, 40, 300, 200});
    window_.setVisible(true);
  }
  ~OpenFileDialogTest() override {
    DeleteFileW(file_.c_str());
    RemoveDirectoryW(folder_.c_str());
  }

  // Shows the title checked below, a label|pattern filter list, and the temp folder as the folder
  // to open in.
  OpenFileDialog dialog() const {
    return {"选择要代理的程序或快捷方式", "可执行文件 (*.exe)|*.exe|快捷方式 (*.lnk)|*.lnk|所有文件 (*.*)|*.*", 1,
            platform::win::utf8(folder_)};
  }

  Application application_{{"TALVEX Tests", "UikitOpenFile"}};
  Window window_;
  std::wstring folder_;
  std::wstring file_;
};

TEST_F(OpenFileDialogTest, GivesTheChosenFile) {
  const std::wstring before = currentFolder();
  const auto driven = test::gui::DriveNextModal(test::gui::PressOk);
  std::wstring title;
  // Records the dialog's title and types the full path into its file name field, so PressOk
  // returns that file.
  driven->before = [&](HWND box) {
    title.resize(256);
    title.resize(static_cast<std::size_t>(GetWindowTextW(box, title.data(), 256)));
    HWND field = fileNameField(box);
    if (field != nullptr) SetWindowTextW(field, file_.c_str());
  };
  const std::optional<std::string> chosen = dialog().show(&window_);
  ASSERT_TRUE(driven->acted) << "the dialog never showed";
  EXPECT_EQ(title, L"选择要代理的程序或快捷方式");
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, platform::win::utf8(file_));
  // Choosing a file in another folder must leave the process's current folder as it was.
  EXPECT_EQ(currentFolder(), before);
}

TEST_F(OpenFileDialogTest, ACancelGivesNone) {
  const auto driven = test::gui::DriveNextModal(test::gui::PressCancel);
  // A cancel gives an empty optional.
  EXPECT_FALSE(dialog().show(&window_).has_value());
  EXPECT_TRUE(driven->acted);
}

}  // namespace
}  // namespace talvex::uikit
